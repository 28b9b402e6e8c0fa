// The tool's body.
#include "publish/run_publish_tool.h"

#include <exception>
#include <new>
#include <string>
#include <vector>

#include "publish/arguments.h"
#include "publish/commands.h"

namespace handover::publish {

// Parses the arguments, picks the command's function by name and returns that function's exit
// status. A command line that does not parse puts the problem and the usage text on standard
// error.
int RunPublishTool(const std::vector<std::string>& args, Report* report) {
  Command command;
  std::string problem;
  if (!ParseCommand(args, &command, &problem)) {
    report->Err("handover-publish: " + problem + "\n\n" + UsageText());
    return kExitUsage;
  }
  try {
    if (command.name == "keygen") return Keygen(command, report);
    if (command.name == "publish") return Publish(command, report);
    if (command.name == "verify") return Verify(command, report);
    if (command.name == "version") {
      report->Out(std::string("handover-publish ") + HANDOVER_PUBLISH_VERSION + "\n");
      return kExitDone;
    }
    // Any other name that ParseCommand accepts ends here, with the usage text as a successful
    // answer.
    report->Out(UsageText());
    return kExitDone;
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, which would otherwise take it.
    report->Fault("out of memory");
  } catch (const std::exception& error) {
    report->Fault(std::string("failed: ") + error.what());
  }
  return kExitFailed;
}

}  // namespace handover::publish

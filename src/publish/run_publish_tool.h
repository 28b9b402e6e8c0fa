// The tool's body: a command line in, its output and exit status out.
#ifndef HANDOVER_PUBLISH_RUN_PUBLISH_TOOL_H_
#define HANDOVER_PUBLISH_RUN_PUBLISH_TOOL_H_

#include <string>
#include <vector>

#include "publish/report.h"

namespace handover::publish {

// Runs the command of `args` (the arguments after the program's name) and
// returns the exit status (kExitDone, kExitFailed, kExitUsage). Nothing it
// is given makes it fail otherwise: an error that escapes a command is
// reported as a fault.
int RunPublishTool(const std::vector<std::string>& args, Report* report);

}  // namespace handover::publish

#endif  // HANDOVER_PUBLISH_RUN_PUBLISH_TOOL_H_

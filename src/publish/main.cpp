// handover-publish: the command line of this process to the tool's body.
#include <string>
#include <vector>

#include "contract/command_line.h"
#include "os/os.h"
#include "publish/report.h"
#include "publish/run_publish_tool.h"

int main() {
  handover::InitializeRuntime();
  // One splitter on every system, for the wide command line on Windows.
  std::vector<std::string> args = handover::SplitCommandLine(handover::ProcessCommandLine());
  if (!args.empty()) args.erase(args.begin());
  handover::publish::Report report(true);
  return handover::publish::RunPublishTool(args, &report);
}

/*
 * Passes the system's command line for this process through the shared splitter.
 */
#include "rtl/process_arguments.h"

#include "contract/command_line.h"
#include "os/os.h"

namespace handover {

std::vector<std::string> ProcessArguments() { return SplitCommandLine(ProcessCommandLine()); }

}  // namespace handover

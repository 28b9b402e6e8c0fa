// The arguments this process was started with, split as the runtime splits
// a command line (SplitCommandLine).
#ifndef HANDOVER_RTL_PROCESS_ARGUMENTS_H_
#define HANDOVER_RTL_PROCESS_ARGUMENTS_H_

#include <string>
#include <vector>

namespace handover {

// The arguments of this process, argument 0 first.
std::vector<std::string> ProcessArguments();

}  // namespace handover

#endif  // HANDOVER_RTL_PROCESS_ARGUMENTS_H_

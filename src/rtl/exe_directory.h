// The directory of an executable path, as handover finds its own.
#ifndef HANDOVER_RTL_EXE_DIRECTORY_H_
#define HANDOVER_RTL_EXE_DIRECTORY_H_

#include <string>

namespace handover {

// The full path of the running program's own executable. Raises EOSError
// when the system cannot tell it: any directory made up instead (the root,
// say) would be another program's.
std::string ExecutablePath();

// The directory of the running program's own executable; raises as above.
std::string ExecutableDirectory();

}  // namespace handover

#endif  // HANDOVER_RTL_EXE_DIRECTORY_H_

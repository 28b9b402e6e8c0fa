// The directory of an executable path, as handover finds its own.
#ifndef HANDOVER_RTL_EXE_DIRECTORY_H_
#define HANDOVER_RTL_EXE_DIRECTORY_H_

#include <string>

namespace handover {

// `path` cut after its last separator (one of `separators`), with
// separators[0] appended unless the result already ends in it; so a path
// without any gives just separators[0]. The path is UTF-8 (bytes on POSIX),
// in which no byte of a multi-byte character is a separator.
std::string ExecutableDirectoryOf(const std::string& path, const char* separators);

// The full path of the running program's own executable. Raises EOSError
// when the system cannot tell it: any directory made up instead (the root,
// say) would be another program's.
std::string ExecutablePath();

// The directory of the running program's own executable; raises as above.
std::string ExecutableDirectory();

}  // namespace handover

#endif  // HANDOVER_RTL_EXE_DIRECTORY_H_

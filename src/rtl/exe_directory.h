// The directory of an executable path, as handover finds its own.
#ifndef HANDOVER_RTL_EXE_DIRECTORY_H_
#define HANDOVER_RTL_EXE_DIRECTORY_H_

#include <string>

#include "rtl/command_line.h"

namespace handover {

// `path` cut after its last separator (one of `separators`, never the second
// byte of a double-byte character), with separators[0] appended unless the
// result already ends in it; so a path without any gives just separators[0].
std::string ExecutableDirectoryOf(const std::string& path, const char* separators,
                                  LeadBytePredicate is_lead_byte);

// The directory of the running program's own executable.
std::string ExecutableDirectory();

}  // namespace handover

#endif  // HANDOVER_RTL_EXE_DIRECTORY_H_

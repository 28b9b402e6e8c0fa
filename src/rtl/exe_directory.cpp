/*
 * Takes the program's own path from the system and derives its directory from it; an empty path is
 * the sign of failure.
 */
#include "rtl/exe_directory.h"

#include "contract/directory_part.h"
#include "os/os.h"
#include "rtl/rtl_errors.h"

namespace handover {

std::string ExecutablePath() {
  int error = 0;
  std::string path = OwnModulePath(&error);
  if (path.empty()) RaiseEOSError(error);
  return path;
}

std::string ExecutableDirectory() { return DirectoryPartOf(ExecutablePath(), PathSeparators()); }

}  // namespace handover

#include "rtl/exe_directory.h"

#include <cstring>

#include "os/os.h"
#include "rtl/rtl_errors.h"

namespace handover {

std::string ExecutableDirectoryOf(const std::string& path, const char* separators) {
  std::size_t cut = 0;  // length up to and including the last separator
  for (std::size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c != 0 && std::strchr(separators, c) != nullptr) cut = i + 1;
  }
  std::string directory = path.substr(0, cut);
  if (directory.empty() || directory.back() != separators[0]) directory += separators[0];
  return directory;
}

std::string ExecutablePath() {
  int error = 0;
  std::string path = OwnModulePath(&error);
  if (path.empty()) RaiseEOSError(error);
  return path;
}

std::string ExecutableDirectory() {
  return ExecutableDirectoryOf(ExecutablePath(), PathSeparators());
}

}  // namespace handover

#include "rtl/exe_directory.h"

#include <cstring>

#include "os/os.h"

namespace handover {

std::string ExecutableDirectoryOf(const std::string& path, const char* separators,
                                  LeadBytePredicate is_lead_byte) {
  std::size_t cut = 0;  // length up to and including the last separator
  for (std::size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c != 0 && std::strchr(separators, c) != nullptr) {
      cut = i + 1;
    } else if (is_lead_byte(c) && i + 1 < path.size()) {
      ++i;
    }
  }
  std::string directory = path.substr(0, cut);
  if (directory.empty() || directory.back() != separators[0]) directory += separators[0];
  return directory;
}

std::string ExecutableDirectory() {
  return ExecutableDirectoryOf(OwnModulePath(), PathSeparators(), IsLeadByte);
}

}  // namespace handover

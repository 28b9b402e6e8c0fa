/*
 * Finds where a path's last separator ends and cuts the path there.
 */
#include "contract/directory_part.h"

#include <cstring>

namespace handover {

std::size_t DirectoryPartLength(std::string_view path, const char* separators) {
  std::size_t cut = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    // strchr also matches the terminator of `separators`, so without the test for 0 a NUL byte
    // would count as a separator.
    if (c != 0 && std::strchr(separators, c) != nullptr) cut = i + 1;
  }
  return cut;
}

std::string DirectoryPartOf(std::string_view path, const char* separators) {
  std::string directory(path.substr(0, DirectoryPartLength(path, separators)));
  // With "/" as the separators, "a/b" gives "a/" and "b" gives "/".
  if (directory.empty() || directory.back() != separators[0]) directory += separators[0];
  return directory;
}

}  // namespace handover

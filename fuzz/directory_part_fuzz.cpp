// The directory part of a path against a model that looks for the last
// separator from the end.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "contract/directory_part.h"
#include "fuzz_support.h"

namespace {

using fuzz::Check;
std::string Model(const std::string& path, const std::string& separators) {
  std::size_t cut = 0;
  for (std::size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c != '\0' && separators.find(c) != std::string::npos) {
      cut = i;
      break;
    }
  }
  std::string directory = path.substr(0, cut);
  if (directory.empty() || directory.back() != separators[0]) directory += separators[0];
  return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  for (const char* separators : {"\\:", "/"}) {
    Check(handover::DirectoryPartOf(path, separators) == Model(path, separators));
  }
  return 0;
}

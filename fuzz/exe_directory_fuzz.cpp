// The executable-directory rule against a model that marks the trail bytes
// first and then looks for the last separator.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "os/test/test_backend.h"
#include "rtl/exe_directory.h"

namespace {

using fuzz::Check;
using fuzz::NoLeadBytes;

// Checks ExecutableDirectoryOf against a second implementation on the same bytes, under three
// pairings of separators and lead-byte test. The model works out the trail flags for the whole
// path first and then scans back from the end, so a separator byte flagged as a trail byte cannot
// end the directory.
std::string Model(const std::string& path, const std::string& separators,
                  bool (*lead)(unsigned char)) {
  const std::vector<bool> trail = fuzz::TrailBytes(path, lead);
  std::size_t cut = 0;
  for (std::size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (!trail[i - 1] && c != '\0' && separators.find(c) != std::string::npos) {
      cut = i;
      break;
    }
  }
  std::string directory = path.substr(0, cut);
  // A cut at the second separator still gains the first: with "\\:", the path C:x is cut to C: and
  // becomes C:\.
  if (directory.empty() || directory.back() != separators[0]) directory += separators[0];
  return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  struct Rule {
    const char* separators;
    bool (*lead)(unsigned char);
  } rules[] = {
      {"\\:", handover::fake::IsCodePage932LeadByte},
      {"\\:", NoLeadBytes},
      {"/", NoLeadBytes},
  };
  for (const Rule& rule : rules) {
    const std::string directory = handover::ExecutableDirectoryOf(path, rule.separators, rule.lead);
    Check(directory == Model(path, rule.separators, rule.lead));
  }
  return 0;
}

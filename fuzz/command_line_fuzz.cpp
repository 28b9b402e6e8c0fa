// Arguments without quotes, joined with blanks and quotes the ways a caller
// may, split back into exactly themselves; and any line splits without harm.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "contract/command_line.h"
#include "fuzz_support.h"

namespace {

using fuzz::Check;

bool IsBlank(unsigned char c) { return c >= 1 && c <= 32; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // Any text at all: no argument is empty or holds a quote.
  for (const std::string& argument : handover::SplitCommandLine(bytes)) {
    Check(!argument.empty() && argument.find('"') == std::string::npos);
  }

  // The round trip: NUL separates the arguments; each one's first byte picks
  // how it is quoted and what stands before it.
  std::vector<std::string> arguments = {"prog"};
  std::string line = "\"C:\\Program Files\\handover.exe\"";
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    if (end - start >= 2) {
      const unsigned char style = static_cast<unsigned char>(bytes[start]);
      std::string argument;
      for (std::size_t i = start + 1; i < end; ++i) {
        if (bytes[i] != '"') argument.push_back(bytes[i]);
      }
      bool has_blank = false;
      for (unsigned char c : argument) has_blank = has_blank || IsBlank(c);
      if (!argument.empty()) {
        line += IsBlank(style >> 3) ? static_cast<char>(style >> 3) : ' ';
        if ((style & 3) == 1) line += "\"\"";  // an empty pair before it
        // Style 3 quotes from a cut on, when no blank lies before the cut.
        std::size_t cut = (style >> 2) % (argument.size() + 1);
        for (std::size_t i = 0; i < cut; ++i) {
          if (IsBlank(static_cast<unsigned char>(argument[i]))) cut = 0;
        }
        if ((style & 3) == 3) {
          line += argument.substr(0, cut) + "\"" + argument.substr(cut) + "\"";
        } else if (has_blank || (style & 3) == 2) {
          line += "\"" + argument + "\"";
        } else {
          line += argument;
        }
        arguments.push_back(argument);
      }
    }
    start = end + 1;
  }
  std::vector<std::string> split = handover::SplitCommandLine(line);
  Check(split.size() == arguments.size());
  for (std::size_t i = 1; i < split.size(); ++i) Check(split[i] == arguments[i]);
  return 0;
}

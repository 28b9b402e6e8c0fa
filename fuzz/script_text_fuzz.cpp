// For every path the routine accepts, the script text is exactly five
// lines that give back exactly that path: no path adds a command.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "os/posix/batch_script.h"
#include "rtl/tstringlist.h"
#include "selfremove/self_removal.h"

namespace {

using fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  // What the routine refuses before it writes, and what no system reports.
  if (path.empty() || path.find_first_of(std::string("\"\r\n\0", 4)) != std::string::npos) {
    return 0;
  }
  handover::TStringList lines;
  handover::FillSelfRemovalScript(path, &lines);
  const std::string text = lines.Text();

  std::size_t percents = 0;
  for (char c : path) percents += c == '%' ? 1 : 0;
  Check(text.size() == 57 + 2 * (path.size() + percents));

  auto commands = handover::ParseBatchScript(text);
  Check(commands.has_value() && commands->size() == 5);
  using handover::BatchCommand;
  const auto& c = *commands;
  Check(c[0].kind == BatchCommand::kEchoOff);
  Check(c[1].kind == BatchCommand::kLabel && c[1].label == "loop");
  Check(c[2].kind == BatchCommand::kDelete && c[2].path == path);
  Check(c[3].kind == BatchCommand::kGotoIfExists && c[3].path == path && c[3].target == 1);
  Check(c[4].kind == BatchCommand::kDeleteSelf);
  return 0;
}

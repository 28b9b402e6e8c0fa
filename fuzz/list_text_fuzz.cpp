// A list file's bytes: split into lines and parts as a separately written
// model says, and sorted into a permutation in the comparison's order.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "os/os.h"
#include "os/test/test_backend.h"
#include "rtl/rtl_errors.h"
#include "rtl/tstringlist.h"

namespace {

using fuzz::Check;
using fuzz::NoLeadBytes;

using handover::TStringList;

std::vector<std::string> ModelLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string current;
  bool open = false;  // a line has started
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\0'; ++i) {
    char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(current);
      current.clear();
      open = false;
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      current.push_back(c);
      open = true;
    }
  }
  if (open) lines.push_back(current);
  return lines;
}

// The position of the first "=" that is no trail byte, or npos.
std::size_t ModelSeparator(const std::string& line, bool (*lead)(unsigned char)) {
  const std::vector<bool> trail = fuzz::TrailBytes(line, lead);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '=' && !trail[i]) return i;
  }
  return std::string::npos;
}

template <typename F>
bool RaisesIndexError(F f) {
  try {
    f();
  } catch (const handover::EStringListError&) {
    return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A multibyte locale, so that lines that do not convert are met too.
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) std::setlocale(LC_ALL, "C");
  handover::fake::InstallTestBackend();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  bool (*lead)(unsigned char) =
      (data[0] & 1) != 0 ? handover::fake::IsCodePage932LeadByte : NoLeadBytes;
  handover::fake::SetLeadByteTest(lead);
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  TStringList list;
  list.SetText(bytes);
  const std::vector<std::string> lines = ModelLines(bytes);
  Check(list.Count() == static_cast<std::int32_t>(lines.size()));
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const std::string& line = lines[static_cast<std::size_t>(i)];
    Check(list.Strings(i) == line);
    const std::size_t eq = ModelSeparator(line, lead);
    if (eq == std::string::npos) {
      Check(list.NamePart(i).empty());
      Check(list.ValuePart(i) == (line.empty() ? std::string() : line.substr(1)));
      Check(!list.IsFileEntry(i));
    } else {
      Check(list.NamePart(i) == line.substr(0, eq));
      Check(list.ValuePart(i) == line.substr(eq + 1));
      Check(list.IsFileEntry(i) == (eq == 1 && line[0] == '0'));
    }
    list.SetObjects(i, static_cast<std::uintptr_t>(i));
  }
  const std::int32_t count = list.Count();
  Check(RaisesIndexError([&] { list.Strings(count); }));
  Check(RaisesIndexError([&] { list.ValuePart(-1); }));

  list.Sort();
  Check(list.Sorted() && list.Count() == count);
  std::vector<bool> seen(lines.size(), false);
  for (std::int32_t i = 0; i < count; ++i) {
    std::uintptr_t from = list.Objects(i);
    Check(from < lines.size() && !seen[from]);
    seen[from] = true;
    Check(list.Strings(i) == lines[from]);
    if (i > 0) Check(handover::CompareTextLines(list.Strings(i - 1), list.Strings(i)) <= 0);
  }
  return 0;
}

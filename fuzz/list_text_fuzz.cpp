// A list file's bytes: split into lines and parts as a separately written
// model says, and sorted into a permutation in the comparison's order.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "contract/list_line.h"
#include "fuzz_support.h"
#include "os/os.h"
#include "os/test/fault_injection.h"
#include "rtl/rtl_errors.h"
#include "rtl/tstringlist.h"

namespace {

using fuzz::Check;

using handover::TStringList;

// Feeds the same bytes through two paths: decoding as a marked list, whose result must be
// well-formed UTF-8, and loading into a TStringList, whose lines must match a model that splits
// them by hand. Each line's name, value and file-entry test is then checked, and its index is
// stored as its object. After sorting, those indices show that no line was lost, repeated or
// changed.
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
      // CR LF is one break, while LF CR is two and leaves an empty line between them.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      current.push_back(c);
      open = true;
    }
  }
  // A closing break adds no empty line: "a" and "a\n" both give one line, "a\n\n" gives two.
  if (open) lines.push_back(current);
  return lines;
}

// Whether the bytes are well-formed UTF-8, checked by code point value.
bool ModelWellFormed(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // A stray continuation byte gets length 2 here, but the next line refuses it.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if ((lead >= 0x80 && lead < 0xC0) || lead > 0xF7 || i + length > text.size()) return false;
    // The mask keeps the lead byte's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4.
    std::uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      value = (value << 6) | (c & 0x3F);
    }
    // Indexed by length, this refuses overlong forms: C0 AF decodes to 0x2F, below the 0x80 that
    // two bytes must reach.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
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
  // Without this, size - 1 below would wrap round.
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  // A marked list: well-formed UTF-8 after decoding, and well-formed text
  // comes through unchanged.
  const std::string marked = handover::DecodeListText("\xEF\xBB\xBF" + bytes);
  Check(ModelWellFormed(marked));
  // With no NUL, find gives npos and substr keeps the whole text.
  const std::string until_nul = bytes.substr(0, bytes.find('\0'));
  if (ModelWellFormed(until_nul)) Check(marked == until_nul);

  TStringList list;
  list.SetText(bytes);
  const std::vector<std::string> lines = ModelLines(bytes);
  Check(list.Count() == static_cast<std::int32_t>(lines.size()));
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const std::string& line = lines[static_cast<std::size_t>(i)];
    Check(list.Strings(i) == line);
    // Only the first '=' divides the line: "a=b=c" has the name "a" and the value "b=c".
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      Check(handover::NamePart(list.StringView(i)).empty());
      // The first character goes: one byte, or a whole UTF-8 sequence.
      const std::string value(handover::ValuePart(list.StringView(i)));
      const std::size_t dropped = line.size() - value.size();
      Check(line.empty() ? value.empty() : dropped >= 1 && dropped <= 4);
      Check(line.compare(line.size() - value.size(), value.size(), value) == 0);
      if (!line.empty() && static_cast<unsigned char>(line[0]) < 0x80) Check(dropped == 1);
      Check(!handover::IsFileEntry(list.StringView(i)));
    } else {
      Check(handover::NamePart(list.StringView(i)) == line.substr(0, eq));
      Check(handover::ValuePart(list.StringView(i)) == line.substr(eq + 1));
      Check(handover::IsFileEntry(list.StringView(i)) == (eq == 1 && line[0] == '0'));
    }
    list.SetObjects(i, static_cast<std::uintptr_t>(i));
  }
  const std::int32_t count = list.Count();
  Check(RaisesIndexError([&] { list.Strings(count); }));
  Check(RaisesIndexError([&] { list.StringView(-1); }));

  list.Sort();
  Check(list.Sorted() && list.Count() == count);
  std::vector<bool> seen(lines.size(), false);
  for (std::int32_t i = 0; i < count; ++i) {
    std::uintptr_t from = list.Objects(i);
    // With the count unchanged, indices that are in range and never repeat make a permutation.
    Check(from < lines.size() && !seen[from]);
    seen[from] = true;
    Check(list.Strings(i) == lines[from]);
    // Equal neighbours are allowed, since duplicate lines may occur.
    if (i > 0) Check(handover::CompareTextLines(list.Strings(i - 1), list.Strings(i)) <= 0);
  }
  return 0;
}

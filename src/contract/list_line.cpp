/*
 * Builds the lines of the list and splits them at the first "=", so a path may hold further ones.
 * NameLength gives 0 both for an empty name and for a line without "=", and either way the line is
 * a directory entry.
 */
#include "contract/list_line.h"

#include "contract/utf8.h"

namespace handover {
namespace {

// In UTF-8 no byte of a multi-byte character is "=".
std::size_t NameLength(std::string_view line) {
  const std::size_t equals = line.find('=');
  return equals == std::string_view::npos ? 0 : equals;
}

}  // namespace

std::string FileEntryLine(std::string_view target) {
  std::string line = "0=";
  line += target;
  return line;
}

std::string DirectoryEntryLine(std::size_t number, std::string_view directory) {
  std::string line = std::to_string(number) + "=";
  line += directory;
  return line;
}

std::string_view NamePart(std::string_view line) { return line.substr(0, NameLength(line)); }

std::string_view ValuePart(std::string_view line) {
  const std::size_t equals = line.find('=');
  // Skipping a whole character keeps a multi-byte one from being cut: "abc" gives "bc".
  const std::size_t skip =
      equals != std::string_view::npos ? equals + 1 : FirstCharacterLength(line);
  return skip >= line.size() ? std::string_view() : line.substr(skip);
}

// The name is compared as text, not as a number: "00=x" is a directory entry.
bool IsFileEntry(std::string_view line) { return NameLength(line) == 1 && line[0] == '0'; }

ListEncoding DecodeMarkedList(std::string* bytes) {
  const bool marked = bytes->compare(0, 3, kUtf8Mark) == 0;
  if (marked) bytes->erase(0, 3);
  const std::size_t nul = bytes->find('\0');
  if (nul != std::string::npos) bytes->resize(nul);
  // The cut at a NUL holds for both encodings, but ValidUtf8 must not see ANSI text, whose bytes
  // from 0x80 up it could replace.
  if (!marked) return ListEncoding::kAnsi;
  *bytes = ValidUtf8(std::move(*bytes));
  return ListEncoding::kUtf8;
}

}  // namespace handover

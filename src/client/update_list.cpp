// The pending-update list as the helper reads it.
#include "client/update_list.h"

#include <string>
#include <vector>

#include "contract/list_line.h"
#include "os/os.h"

namespace handover::client::detail {

std::string UpdateListText(const std::vector<StagedEntry>& entries,
                           const std::vector<std::string>& created_directories) {
  std::vector<std::string> lines;
  for (const StagedEntry& entry : entries) lines.push_back(FileEntryLine(entry.target));
  // A roll-back sorts the lines as text, so the numbers have one width and
  // start with a digit other than 0; the innermost directory (created last)
  // gets the lowest number and is removed first.
  const std::size_t count = created_directories.size();
  std::size_t first = 1;
  while (count > 0 && first + count - 1 > first * 10 - 1) first *= 10;
  for (std::size_t i = 0; i < count; ++i) {
    lines.push_back(DirectoryEntryLine(first + i, created_directories[count - 1 - i]));
  }
  std::string utf8;
  for (const std::string& line : lines) utf8 += line + "\r\n";
  std::string ansi;
  bool every_line_converts = true;
  for (const std::string& line : lines) {
    std::string converted;
    if (!ToAnsiExactly(line, &converted)) {
      every_line_converts = false;
      break;
    }
    ansi += converted + "\r\n";
  }
  return every_line_converts ? ansi : kUtf8Mark + utf8;
}

}  // namespace handover::client::detail

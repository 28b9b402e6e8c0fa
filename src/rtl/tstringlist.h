// The runtime's string list in its default configuration: lines loaded
// from a file in file order, sorted once on demand the locale's way without
// regard to letter case, and written back with CR LF after each line.
// How a line splits into a name and a value is the pending-update list's
// own rule (contract/list_line.h).
#ifndef HANDOVER_RTL_TSTRINGLIST_H_
#define HANDOVER_RTL_TSTRINGLIST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/os.h"

namespace handover {

// The text of a list file: with the UTF-8 byte-order mark, the rest read as
// UTF-8 (an ill-formed sequence becomes U+FFFD); without it, text in the
// ANSI code page, converted to UTF-8 (on POSIX: bytes as they are). A NUL
// byte ends the text.
std::string DecodeListText(std::string bytes);

class TStringList {
 public:
  // Replaces all lines with those of the file, read as DecodeListText says;
  // raises EFOpenError (and leaves the list as it was) when the file cannot
  // be opened or read.
  void LoadFromFile(const std::string& path);
  // The same from a file held open (HoldFile) by the name `path`.
  void LoadFromHeldFile(const HeldFile& file, const std::string& path);
  // Replaces all lines with those of `text`, split at CR LF, LF or CR; a NUL
  // byte ends the text.
  void SetText(std::string text);

  std::int32_t Count() const { return static_cast<std::int32_t>(lines_.size()); }
  // Each raises EStringListError for an index outside 0 to Count() - 1.
  std::string Strings(std::int32_t i) const;
  // The line without a copy: valid while the list is not loaded again.
  std::string_view StringView(std::int32_t i) const;
  // A value kept with each line that moves with it when the list is sorted.
  std::uintptr_t Objects(std::int32_t i) const;
  void SetObjects(std::int32_t i, std::uintptr_t value);

  bool Sorted() const { return sorted_; }
  // Sorts once and sets the sorted flag; a sorted list is left alone.
  void Sort();

  void Add(std::string_view line);
  // Every line followed by CR LF.
  std::string Text() const;
  // Creates the file anew with Text(), in place of whatever had the name
  // (CreateAndWriteFile); raises EFCreateError or EWriteError.
  void SaveToFile(const std::string& path) const;

 private:
  struct Line {
    std::size_t offset;
    std::size_t length;
    std::uintptr_t object;
  };
  std::string KeyOf(const Line& line) const;
  void SortRunByKeys(std::size_t first, std::size_t last);
  void MergeSortedRuns(const std::vector<std::pair<std::size_t, std::size_t>>& runs);

  std::string text_;  // the bytes of every line, lines point into it
  std::vector<Line> lines_;
  bool sorted_ = false;
};

}  // namespace handover

#endif  // HANDOVER_RTL_TSTRINGLIST_H_

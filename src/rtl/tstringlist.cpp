#include "rtl/tstringlist.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "contract/list_line.h"
#include "os/os.h"
#include "rtl/rtl_errors.h"

namespace handover {
namespace {

// A sort turns each line into its collation key, but never holds the keys
// of more than this much text at once: they take several times the text's
// own memory. A longer list is sorted in runs of that size, which are then
// merged with one key per run in hand.
constexpr std::size_t kRunTextLimit = 1u << 20;

// Calls visit(offset, length) for each line of the text, which holds no NUL:
// CR LF, LF and CR each end a line.
template <typename Visit>
void ForEachLine(const std::string& text, Visit visit) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  while (p < end) {
    const char* stop = p;
    while (stop < end && *stop != '\r' && *stop != '\n') ++stop;
    visit(static_cast<std::size_t>(p - begin), static_cast<std::size_t>(stop - p));
    p = stop;
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
  }
}

}  // namespace

std::string DecodeListText(std::string bytes) {
  if (DecodeMarkedList(&bytes) == ListEncoding::kUtf8) return bytes;
  return AnsiToUtf8(std::move(bytes));
}

void TStringList::LoadFromFile(const std::string& path) {
  std::string bytes;
  int error = 0;
  if (!ReadWholeFile(path, &bytes, &error)) RaiseEFOpenError(path, error);
  SetText(DecodeListText(std::move(bytes)));
}

void TStringList::LoadFromHeldFile(const HeldFile& file, const std::string& path) {
  std::string bytes;
  int error = 0;
  if (!ReadHeldFile(file, &bytes, &error)) RaiseEFOpenError(path, error);
  SetText(DecodeListText(std::move(bytes)));
}

void TStringList::SetText(std::string text) {
  std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  lines_.clear();
  sorted_ = false;
  // Count first, so that the table of lines is allocated once, at its size.
  std::size_t count = 0;
  ForEachLine(text, [&count](std::size_t, std::size_t) { ++count; });
  lines_.reserve(count);
  ForEachLine(text, [this](std::size_t pos, std::size_t length) {
    lines_.push_back(Line{pos, length, 0});
  });
  text_ = std::move(text);
}

std::string_view TStringList::StringView(std::int32_t i) const {
  if (i < 0 || i >= Count()) RaiseEStringListError(i);
  const Line& line = lines_[static_cast<std::size_t>(i)];
  return std::string_view(text_).substr(line.offset, line.length);
}

std::string TStringList::Strings(std::int32_t i) const { return std::string(StringView(i)); }

std::uintptr_t TStringList::Objects(std::int32_t i) const {
  StringView(i);
  return lines_[static_cast<std::size_t>(i)].object;
}

void TStringList::SetObjects(std::int32_t i, std::uintptr_t value) {
  StringView(i);
  lines_[static_cast<std::size_t>(i)].object = value;
}

void TStringList::Sort() {
  if (sorted_) return;
  sorted_ = true;
  if (lines_.size() < 2) return;
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // [first, last) of lines_
  for (std::size_t first = 0; first < lines_.size();) {
    std::size_t last = first;
    std::size_t text = 0;
    while (last < lines_.size() && (last == first || text + lines_[last].length <= kRunTextLimit)) {
      text += lines_[last].length + 1;
      ++last;
    }
    SortRunByKeys(first, last);
    runs.emplace_back(first, last);
    first = last;
  }
  if (runs.size() > 1) MergeSortedRuns(runs);
}

std::string TStringList::KeyOf(const Line& line) const {
  return CollationKeyOf(std::string(text_, line.offset, line.length));
}

void TStringList::SortRunByKeys(std::size_t first, std::size_t last) {
  const std::size_t n = last - first;
  std::vector<std::string> keys(n);
  for (std::size_t k = 0; k < n; ++k) keys[k] = KeyOf(lines_[first + k]);
  std::vector<std::uint32_t> order(n);
  for (std::uint32_t k = 0; k < n; ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  std::vector<Line> sorted_run;
  sorted_run.reserve(n);
  for (std::uint32_t k : order) sorted_run.push_back(lines_[first + k]);
  std::copy(sorted_run.begin(), sorted_run.end(),
            lines_.begin() + static_cast<std::ptrdiff_t>(first));
}

void TStringList::MergeSortedRuns(const std::vector<std::pair<std::size_t, std::size_t>>& runs) {
  struct Head {
    std::string key;
    std::size_t run;
    std::size_t next;  // index in lines_ of the head line
  };
  // Smallest key first; among equal keys the earlier run, so the merge
  // keeps equal lines in their order as the runs do.
  auto later = [](const Head& a, const Head& b) {
    int order = a.key.compare(b.key);
    return order != 0 ? order > 0 : a.run > b.run;
  };
  std::vector<Head> heads;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    heads.push_back(Head{KeyOf(lines_[runs[r].first]), r, runs[r].first});
  }
  std::make_heap(heads.begin(), heads.end(), later);
  // The merged order as indexes, then applied in place: a second table of
  // lines would cost more than the indexes.
  std::vector<std::uint32_t> order;
  order.reserve(lines_.size());
  while (!heads.empty()) {
    std::pop_heap(heads.begin(), heads.end(), later);
    Head& head = heads.back();
    order.push_back(static_cast<std::uint32_t>(head.next));
    if (++head.next < runs[head.run].second) {
      head.key = KeyOf(lines_[head.next]);
      std::push_heap(heads.begin(), heads.end(), later);
    } else {
      heads.pop_back();
    }
  }
  std::vector<bool> placed(lines_.size(), false);
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (placed[start]) continue;
    // Follow the cycle: position k takes the line now at order[k].
    const Line first_line = lines_[start];
    std::size_t k = start;
    while (order[k] != start) {
      lines_[k] = lines_[order[k]];
      placed[k] = true;
      k = order[k];
    }
    lines_[k] = first_line;
    placed[k] = true;
  }
}

void TStringList::Add(std::string_view line) {
  lines_.push_back(Line{text_.size(), line.size(), 0});
  text_.append(line);
}

std::string TStringList::Text() const {
  std::string text;
  for (const Line& line : lines_) {
    text.append(text_, line.offset, line.length);
    text.append("\r\n");
  }
  return text;
}

void TStringList::SaveToFile(const std::string& path) const {
  int error = 0;
  switch (CreateAndWriteFile(path, Text(), &error)) {
    case WriteResult::kOk:
      return;
    case WriteResult::kCreateFailed:
      RaiseEFCreateError(path, error);
    case WriteResult::kWriteFailed:
      RaiseEWriteError();
  }
}

}  // namespace handover

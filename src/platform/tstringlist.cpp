#include "platform/tstringlist.h"

#include <algorithm>
#include <cstdint>

#include "platform/platform.h"
#include "platform/rtl_errors.h"

namespace handover {
namespace {

// Up to this much text a sort turns every line into its collation key once;
// beyond it the keys would cost many times the list's own memory, so lines
// are compared directly instead. Both give the same order.
constexpr std::size_t kKeyedSortLimit = 16u << 20;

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

void TStringList::LoadFromFile(const std::string& path) {
  std::string bytes;
  int error = 0;
  if (!ReadWholeFile(path, &bytes, &error)) RaiseEFOpenError(path, error);
  SetText(std::move(bytes));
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

std::string_view TStringList::View(std::int32_t i) const {
  if (i < 0 || i >= Count()) RaiseEStringListError(i);
  const Line& line = lines_[static_cast<std::size_t>(i)];
  return std::string_view(text_).substr(line.offset, line.length);
}

std::size_t TStringList::NameLength(std::string_view line) const {
  // The first "=" that is not the second byte of a double-byte character.
  for (std::size_t j = 0; j < line.size(); ++j) {
    unsigned char c = static_cast<unsigned char>(line[j]);
    if (c == '=') return j;
    if (IsLeadByteChar(c) && j + 1 < line.size()) ++j;
  }
  return 0;
}

std::string TStringList::Strings(std::int32_t i) const { return std::string(View(i)); }

std::string TStringList::NamePart(std::int32_t i) const {
  std::string_view line = View(i);
  return std::string(line.substr(0, NameLength(line)));
}

std::string TStringList::ValuePart(std::int32_t i) const {
  std::string_view line = View(i);
  std::size_t skip = NameLength(line) + 1;
  return skip >= line.size() ? std::string() : std::string(line.substr(skip));
}

bool TStringList::IsFileEntry(std::int32_t i) const {
  std::string_view line = View(i);
  return NameLength(line) == 1 && line[0] == '0';
}

std::uintptr_t TStringList::Objects(std::int32_t i) const {
  View(i);
  return lines_[static_cast<std::size_t>(i)].object;
}

void TStringList::SetObjects(std::int32_t i, std::uintptr_t value) {
  View(i);
  lines_[static_cast<std::size_t>(i)].object = value;
}

void TStringList::Sort() {
  if (sorted_) return;
  sorted_ = true;
  if (lines_.size() < 2) return;
  if (text_.size() <= kKeyedSortLimit && lines_.size() <= UINT32_MAX) {
    SortByKeys();
    return;
  }
  // Sorted in place, so that a long list needs no second table of lines.
  std::string a, b;
  std::stable_sort(lines_.begin(), lines_.end(), [this, &a, &b](const Line& x, const Line& y) {
    a.assign(text_, x.offset, x.length);
    b.assign(text_, y.offset, y.length);
    return CompareTextLines(a, b) < 0;
  });
}

void TStringList::SortByKeys() {
  std::vector<std::string> keys(lines_.size());
  std::string line;
  for (std::size_t k = 0; k < lines_.size(); ++k) {
    line.assign(text_, lines_[k].offset, lines_[k].length);
    keys[k] = CollationKeyOf(line);
  }
  std::vector<std::uint32_t> order(lines_.size());
  for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  std::vector<Line> sorted_lines;
  sorted_lines.reserve(lines_.size());
  for (std::uint32_t k : order) sorted_lines.push_back(lines_[k]);
  lines_ = std::move(sorted_lines);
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

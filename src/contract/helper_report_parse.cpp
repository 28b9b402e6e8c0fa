// Reading the helper's report back, in the client library only.
#include <algorithm>
#include <string_view>
#include <vector>

#include "contract/helper_report.h"

namespace handover {
namespace {

// A step missing from this table would make every report that names it unreadable.
constexpr ReportStep kSteps[] = {
    ReportStep::kList,         ReportStep::kBackup,  ReportStep::kSwap,    ReportStep::kRestore,
    ReportStep::kRemoveStaged, ReportStep::kDiscard, ReportStep::kRelaunch};
constexpr ReportResult kResults[] = {ReportResult::kApplied, ReportResult::kRolledBack,
                                     ReportResult::kUntouched};

// Splits off the next word up to a blank (or the end).
std::string_view TakeWord(std::string_view* rest) {
  // When no blank is left, the whole rest is the word. Just one blank is dropped, so two in a row
  // make the next word empty.
  const std::size_t blank = rest->find(' ');
  std::string_view word = rest->substr(0, blank);
  rest->remove_prefix(blank == std::string_view::npos ? rest->size() : blank + 1);
  return word;
}

// Takes digits alone, with no sign or blank, and leaves `value` untouched when it returns false.
bool ToNumber(std::string_view word, std::uint32_t* value) {
  if (word.empty() || word.size() > 10) return false;
  std::uint64_t n = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > 0xFFFFFFFFu) return false;
  *value = static_cast<std::uint32_t>(n);
  return true;
}

}  // namespace

// The report is filled while the lines are read, so after false it may hold the records before the
// bad line; use it only after true.
bool ParseHelperReport(std::string_view text, HelperReport* report) {
  *report = HelperReport();
  // This also makes sure that the search for a line's end below finds one each time.
  if (text.empty() || text.back() != '\n') return false;  // cut off
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // The shortest report has three lines: the first line, the result and "end".
  if (lines.size() < 3 || lines.front() != kHelperReportFirstLine || lines.back() != "end")
    return false;
  bool have_result = false;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    std::string_view rest = lines[i];
    const std::string_view word = TakeWord(&rest);
    // A second result, or a record after the result, refuses the whole text.
    if (have_result) return false;  // the result comes last
    if (word == "result") {
      // The whole rest of the line is compared, so even a trailing blank after the result's name
      // is refused.
      const auto* result =
          std::find_if(std::begin(kResults), std::end(kResults),
                       [&](ReportResult r) { return rest == ReportResultName(r); });
      if (result == std::end(kResults)) return false;
      report->result = *result;
      have_result = true;
      continue;
    }
    ReportRecord record;
    if (word == "failure") {
      record.kind = ReportRecord::Kind::kFailure;
    } else if (word == "waited") {
      record.kind = ReportRecord::Kind::kWaited;
    } else {
      return false;
    }
    const std::string_view step = TakeWord(&rest);
    const auto* known = std::find_if(std::begin(kSteps), std::end(kSteps),
                                     [&](ReportStep s) { return step == ReportStepName(s); });
    // The order of these tests matters: the number has to be taken off before the rest is the
    // path. In "failure swap 32 C:\a b.dll" the step is swap, the value 32 and the path "C:\a
    // b.dll", blank included.
    if (known == std::end(kSteps) || !ToNumber(TakeWord(&rest), &record.value) || rest.empty()) {
      return false;
    }
    for (char c : rest) {
      // A line feed need not be looked for, as the text was split at each one.
      if (c == '\r' || c == '\0') return false;
    }
    record.step = *known;
    record.path = std::string(rest);
    report->records.push_back(std::move(record));
  }
  // Still false when the lines before "end" were all records.
  return have_result;
}

}  // namespace handover

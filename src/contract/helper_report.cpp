/*
 * Writes the helper's report as text and works out the pauses between tries of a rename. The step
 * and result names come from two functions that ParseHelperReport also compares with, so writer
 * and reader share one spelling.
 */
#include "contract/helper_report.h"

#include <algorithm>

namespace handover {
const char* ReportStepName(ReportStep step) {
  switch (step) {
    case ReportStep::kList:
      return "list";
    case ReportStep::kBackup:
      return "backup";
    case ReportStep::kSwap:
      return "swap";
    case ReportStep::kRestore:
      return "restore";
    case ReportStep::kRemoveStaged:
      return "remove-staged";
    case ReportStep::kDiscard:
      return "discard";
    case ReportStep::kRelaunch:
      return "relaunch";
  }
  // Reached just for a value outside the enum; the parser knows no such name and refuses the
  // report.
  return "?";
}

const char* ReportResultName(ReportResult result) {
  switch (result) {
    case ReportResult::kApplied:
      return "applied";
    case ReportResult::kRolledBack:
      return "rolled-back";
    case ReportResult::kUntouched:
      return "untouched";
  }
  return "?";
}

// Paths are written as they are, so a line feed in one would split its record in two.
std::string HelperReportText(const HelperReport& report) {
  std::string text = std::string(kHelperReportFirstLine) + "\n";
  for (const ReportRecord& record : report.records) {
    text += record.kind == ReportRecord::Kind::kFailure ? "failure " : "waited ";
    text += std::string(ReportStepName(record.step)) + " " + std::to_string(record.value) + " " +
            record.path + "\n";
  }
  text += "result " + std::string(ReportResultName(report.result)) + "\nend\n";
  return text;
}

unsigned RetryBudgetOf(std::string_view value) {
  // Ten digits are enough for 4294967295, the largest 32-bit value, and cannot overflow the 64-bit
  // sum.
  if (value.empty() || value.size() > 10) return 0;
  std::uint64_t ms = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    ms = ms * 10 + static_cast<unsigned>(c - '0');
  }
  // A number beyond 32 bits counts as no number: 4294967296 gives 0, while 70000 is cut to 60000.
  if (ms > 0xFFFFFFFFu) return 0;
  return static_cast<unsigned>(std::min<std::uint64_t>(ms, kLongestRetryBudgetMs));
}

unsigned RetryPause(unsigned tries, unsigned waited, unsigned budget) {
  if (waited >= budget) return 0;
  // The pauses run 50, 100, 200, 400, 800 and then 1000; the test for 5 also keeps the shift small
  // however many tries there were.
  const unsigned pause = tries >= 5 ? 1000u : std::min(1000u, 50u << tries);
  return std::min(pause, budget - waited);
}

}  // namespace handover

// What the client library asks of handover through its environment, and
// the report handover writes back: neither is on the command line or in
// the list, so a helper started the raw way, without the variables, acts
// exactly as the protocol says and writes nothing.
#ifndef HANDOVER_CONTRACT_HELPER_REPORT_H_
#define HANDOVER_CONTRACT_HELPER_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace handover {

// The absolute path where handover writes its report.
inline constexpr char kReportVariable[] = "HANDOVER_REPORT";
// Milliseconds in all that handover may wait for a held file's rename.
inline constexpr char kRetryVariable[] = "HANDOVER_RETRY_MS";
// The client library's report, beside its journal.
inline constexpr char kReportName[] = "~handover.report";
// What the library asks for, and the most a helper waits whatever it is
// asked. The relaunch has a budget of the same size of its own: it comes
// after the swaps, whatever they used.
inline constexpr unsigned kRetryBudgetMs = 5000;
inline constexpr unsigned kLongestRetryBudgetMs = 60000;

// Where a failure happened.
enum class ReportStep : std::uint8_t {
  kList,          // the list could not be held, read or deleted
  kBackup,        // the target could not go to its backup name
  kSwap,          // the staged file could not take the target's name
  kRestore,       // roll-back: the new file or the backup could not be moved
  kRemoveStaged,  // roll-back: the staged file could not be deleted
  kDiscard,       // after a complete update: a backup could not be deleted
  kRelaunch,      // the application could not be started again
};

enum class ReportResult : std::uint8_t { kApplied, kRolledBack, kUntouched };

struct ReportRecord {
  enum class Kind : std::uint8_t { kFailure, kWaited };
  Kind kind = Kind::kFailure;
  ReportStep step = ReportStep::kList;
  // A failure's system error code; for a rename that worked after pauses,
  // the milliseconds waited.
  std::uint32_t value = 0;
  std::string path;  // the entry's target, or the list's path

  bool operator==(const ReportRecord&) const = default;
};

struct HelperReport {
  std::vector<ReportRecord> records;  // in the order they happened
  ReportResult result = ReportResult::kUntouched;
};

inline constexpr char kHelperReportFirstLine[] = "handover-report 1";

//   handover-report 1
//   failure <step> <system error> <path>
//   waited <step> <milliseconds> <path>
//   result <applied|rolled-back|untouched>
//   end
// One line feed after every line; the paths, last on their lines, are
// UTF-8 and hold no line break.
std::string HelperReportText(const HelperReport& report);
// False for a text that is not one whole report.
bool ParseHelperReport(std::string_view text, HelperReport* report);

// "list", "backup", "swap", "restore", "remove-staged", "discard",
// "relaunch".
const char* ReportStepName(ReportStep step);
// "applied", "rolled-back", "untouched".
const char* ReportResultName(ReportResult result);

// The budget a variable's value asks for: a decimal number of
// milliseconds, at most kLongestRetryBudgetMs; anything else is 0.
unsigned RetryBudgetOf(std::string_view value);

// The pause before try `tries` + 1 of one rename (`tries` made so far),
// when the run has waited `waited` of its `budget`: 50 ms, twice as long
// each time up to 1 s, cut to what is left; 0 when nothing is.
unsigned RetryPause(unsigned tries, unsigned waited, unsigned budget);

}  // namespace handover

#endif  // HANDOVER_CONTRACT_HELPER_REPORT_H_

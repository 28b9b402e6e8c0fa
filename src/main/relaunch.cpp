/*
 * Starts the application through the shell and, on a file lock, tries again while the retry budget
 * gives a pause. Relaunch passes the outcome to Note, which appends to the caller's report if
 * there is one. A start that waits and still fails leaves two records, the wait before the
 * failure.
 */
#include "main/relaunch.h"

#include <algorithm>

#include "os/os.h"

namespace handover {
namespace {

void Note(const RunRequests& requests, ReportRecord::Kind kind, std::uint32_t value,
          const std::string& target) {
  if (requests.report == nullptr) return;
  // A report's path holds no line break; the command line may.
  std::string path = target;
  std::replace_if(
      path.begin(), path.end(), [](char c) { return c == '\r' || c == '\n'; }, '?');
  requests.report->records.push_back(ReportRecord{kind, ReportStep::kRelaunch, value, path});
}

}  // namespace

void Relaunch(const std::string& target, const RunRequests& requests) {
  int error = 0;
  if (ShellOpen(target, &error)) return;
  if (requests.report == nullptr && requests.retry_budget_ms == 0) return;
  unsigned waited = 0;
  // The error is tested again after a failed retry, so a refusal that is no lock ends the loop.
  for (unsigned tries = 0; IsFileLockError(error); ++tries) {
    const unsigned pause = RetryPause(tries, waited, requests.retry_budget_ms);
    if (pause == 0) break;
    PauseMilliseconds(pause);
    waited += pause;
    if (ShellOpen(target, &error)) {
      Note(requests, ReportRecord::Kind::kWaited, waited, target);
      return;
    }
  }
  if (waited > 0) Note(requests, ReportRecord::Kind::kWaited, waited, target);
  Note(requests, ReportRecord::Kind::kFailure, static_cast<std::uint32_t>(error), target);
}

}  // namespace handover

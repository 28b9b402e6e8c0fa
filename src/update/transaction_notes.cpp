/*
 * Retries the renames of a swap while a file lock lasts, and collects failures and waits as small
 * notes in the plan. A note holds only its line's sorted position; AddNotesToReport looks up the
 * path once the walks are over.
 */
#include "update/transaction_notes.h"

#include "contract/list_line.h"
#include "os/os.h"

namespace handover {
namespace {

// Within the room set aside, so that nothing is allocated after the first
// rename.
void Note(TransactionPlan& plan, ReportRecord::Kind kind, ReportStep step, std::uint32_t value,
          std::int32_t line) {
  // A note beyond the reserved capacity is dropped, since push_back would have to reallocate.
  if (plan.notes.size() < plan.notes.capacity()) {
    plan.notes.push_back(TransactionNote{kind, step, value, line});
  }
}

}  // namespace

void NoteFailure(TransactionPlan& plan, ReportStep step, std::int32_t line, int error) {
  if (!plan.noting) return;
  // Right only if the caller made no other system call since the one that failed.
  if (error == 0) error = LastSystemError();
  Note(plan, ReportRecord::Kind::kFailure, step, static_cast<std::uint32_t>(error), line);
}

bool RenameForSwap(const std::string& from, const std::string& to, ReportStep step,
                   std::int32_t line, TransactionPlan& plan, int* error) {
  if (RenameNoReplace(from, to)) return true;
  // Leaves `error` untouched; NoteFailure ignores it in a run that does not note.
  if (!plan.noting && plan.retry_budget_ms == 0) return false;
  *error = LastSystemError();
  unsigned waited = 0;
  for (unsigned tries = 0; IsFileLockError(*error); ++tries) {
    const unsigned pause = RetryPause(tries, plan.waited_ms, plan.retry_budget_ms);
    if (pause == 0) break;
    PauseMilliseconds(pause);
    // The plan's total is shared by all its renames, while `waited` covers this one alone.
    plan.waited_ms += pause;
    waited += pause;
    if (RenameNoReplace(from, to)) {
      if (plan.noting) Note(plan, ReportRecord::Kind::kWaited, step, waited, line);
      return true;
    }
    *error = LastSystemError();
  }
  // The failure the caller notes follows the wait.
  if (waited > 0 && plan.noting) Note(plan, ReportRecord::Kind::kWaited, step, waited, line);
  return false;
}

void AddNotesToReport(const TStringList& list, const TransactionPlan& plan, HelperReport* report) {
  for (const TransactionNote& note : plan.notes) {
    report->records.push_back(ReportRecord{note.kind, note.step, note.value,
                                           std::string(ValuePart(list.StringView(note.line)))});
  }
}

}  // namespace handover

// Inside the update transaction: what a run that the client library asks
// for a report notes of its failures and waits, and the renames of a swap
// that wait out a file held for a moment. A run started the raw way notes
// nothing, waits for nothing and makes no call more than before.
#ifndef HANDOVER_UPDATE_TRANSACTION_NOTES_H_
#define HANDOVER_UPDATE_TRANSACTION_NOTES_H_

#include <cstdint>
#include <string>

#include "contract/helper_report.h"
#include "rtl/tstringlist.h"
#include "update/transaction_plan.h"

namespace handover {

// Notes a failure of line `line` with `error`, or with the system's last
// error when `error` is 0; nothing when the run does not note.
void NoteFailure(TransactionPlan& plan, ReportStep step, std::int32_t line, int error = 0);

// Renames `from` to `to` for a swap. In a run with a retry budget, a
// rename refused because another program holds a file open is tried again
// after growing pauses while the budget lasts; the time it waited is noted,
// whether the rename then worked or not. On failure `error` gets the code
// of the last refusal (in a run that notes or retries).
bool RenameForSwap(const std::string& from, const std::string& to, ReportStep step,
                   std::int32_t line, TransactionPlan& plan, int* error);

// The notes as the report's records, each with its line's target.
void AddNotesToReport(const TStringList& list, const TransactionPlan& plan, HelperReport* report);

}  // namespace handover

#endif  // HANDOVER_UPDATE_TRANSACTION_NOTES_H_

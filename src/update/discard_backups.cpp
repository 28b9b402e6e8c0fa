#include "contract/list_line.h"
#include "os/os.h"
#include "update/list_walks.h"
#include "update/transaction_notes.h"

namespace handover {

void DiscardBackups(const TStringList& list, TransactionPlan& plan) {
  ForEveryLine(list, [&](std::int32_t i) {
    if (!IsFileEntry(list.StringView(i))) return;
    SetEntryNames(list, i, &plan);
    if (FileExists(plan.target) && !DeleteBackupFile(plan.backup) && plan.noting) {
      // A target that had no previous version has no backup to delete.
      const int error = LastSystemError();
      if (FileExists(plan.backup)) NoteFailure(plan, ReportStep::kDiscard, i, error);
    }
  });
}

bool DeleteBackupFile(const std::string& backup) {
  // A backup keeps the read-only attribute of the target it was, and
  // Windows deletes no read-only file.
  ClearFileAttributes(backup);
  return RemoveFile(backup);
}

}  // namespace handover

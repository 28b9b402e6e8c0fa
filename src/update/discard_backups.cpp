#include "contract/list_line.h"
#include "os/os.h"
#include "update/list_walks.h"
#include "update/transaction_notes.h"

namespace handover {

void DiscardBackups(const TStringList& list, TransactionPlan& plan) {
  ForEveryLine(list, [&](std::int32_t i) {
    if (!IsFileEntry(list.StringView(i))) return;
    SetEntryNames(list, i, &plan);
    // A backup that this apply made stands beside the new version; any
    // other goes only where its target exists: a lone one is the only copy.
    if ((plan.backup_made[static_cast<std::size_t>(i)] != 0 || FileExists(plan.target)) &&
        !DeleteBackupFile(plan.backup) && plan.noting) {
      const int error = LastSystemError();
      if (FileExists(plan.backup)) NoteFailure(plan, ReportStep::kDiscard, i, error);
    }
  });
}

bool DeleteBackupFile(const std::string& backup) {
  if (RemoveFile(backup) || !FileExists(backup)) return true;
  // A backup keeps the read-only attribute of the target it was, and
  // Windows deletes no read-only file.
  ClearFileAttributes(backup);
  return RemoveFile(backup);
}

}  // namespace handover

#include "contract/list_line.h"
#include "os/os.h"
#include "update/list_walks.h"
#include "update/transaction_notes.h"

namespace handover {

void RollbackUpdateList(const TStringList& list, TransactionPlan& plan, BackupsToRestore which) {
  ForEveryLine(list, [&](std::int32_t i) {
    SetEntryNames(list, i, &plan);
    if (!IsFileEntry(list.StringView(i))) {
      RemoveEmptyDirectory(plan.target);
      return;
    }
    if (FileExists(plan.staged) && !RemoveFile(plan.staged)) {
      NoteFailure(plan, ReportStep::kRemoveStaged, i);
    }
    // After a failed apply only the backups that it made are the targets'
    // previous versions. A roll-back alone undoes an apply cut short, whose
    // swapped targets hold the new version beside their backups.
    const bool restore =
        which == BackupsToRestore::kEvery || plan.backup_made[static_cast<std::size_t>(i)] != 0;
    if (restore && FileExists(plan.backup)) {
      const bool removed = RemoveFile(plan.target);
      const int remove_error = removed || !plan.noting ? 0 : LastSystemError();
      if (!RenameNoReplace(plan.backup, plan.target) && plan.noting) {
        // The file that stayed in the way says more than the rename.
        const int rename_error = LastSystemError();
        NoteFailure(plan, ReportStep::kRestore, i,
                    remove_error != 0 && FileExists(plan.target) ? remove_error : rename_error);
      }
    }
  });
}

}  // namespace handover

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
    if (which == BackupsToRestore::kMadeByThisApply) {
      // The target's previous version is this backup; what stands at the
      // target's name now is the new version.
      if (plan.backup_made[static_cast<std::size_t>(i)] != 0 && FileExists(plan.backup)) {
        const bool removed = RemoveFile(plan.target);
        const int remove_error = removed || !plan.noting ? 0 : LastSystemError();
        if (!RenameNoReplace(plan.backup, plan.target) && plan.noting) {
          // The new file that stayed in the way says more than the rename.
          const int rename_error = LastSystemError();
          NoteFailure(plan, ReportStep::kRestore, i,
                      remove_error != 0 && FileExists(plan.target) ? remove_error : rename_error);
        }
      }
      return;
    }
    // Without an apply, a backup beside an existing target belongs to no
    // pending update: the apply deletes the list before its first swap. It
    // stays, and so does the target. One beside a missing target is the
    // only copy left of an interrupted run.
    if (FileExists(plan.backup) && !FileExists(plan.target) &&
        !RenameNoReplace(plan.backup, plan.target)) {
      NoteFailure(plan, ReportStep::kRestore, i);
    }
  });
}

}  // namespace handover

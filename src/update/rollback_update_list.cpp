#include "contract/list_line.h"
#include "os/os.h"
#include "update/list_walks.h"

namespace handover {

void RollbackUpdateList(const TStringList& list, TransactionPlan& plan, BackupsToRestore which) {
  ForEveryLine(list, [&](std::int32_t i) {
    SetEntryNames(list, i, &plan);
    if (!IsFileEntry(list.StringView(i))) {
      RemoveEmptyDirectory(plan.target);
      return;
    }
    if (FileExists(plan.staged)) RemoveFile(plan.staged);
    if (which == BackupsToRestore::kMadeByThisApply) {
      // The target's previous version is this backup; what stands at the
      // target's name now is the new version.
      if (plan.backup_made[static_cast<std::size_t>(i)] != 0 && FileExists(plan.backup)) {
        RemoveFile(plan.target);
        RenameNoReplace(plan.backup, plan.target);
      }
      return;
    }
    // Without an apply, a backup beside an existing target belongs to no
    // pending update: the apply deletes the list before its first swap. It
    // stays, and so does the target. One beside a missing target is the
    // only copy left of an interrupted run.
    if (FileExists(plan.backup) && !FileExists(plan.target)) {
      RenameNoReplace(plan.backup, plan.target);
    }
  });
}

}  // namespace handover

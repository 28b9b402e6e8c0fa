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
    // After a failed apply only the backups that it made are the targets'
    // previous versions. A roll-back alone undoes an apply cut short, whose
    // swapped targets hold the new version beside their backups.
    const bool restore =
        which == BackupsToRestore::kEvery || plan.backup_made[static_cast<std::size_t>(i)] != 0;
    if (restore && FileExists(plan.backup)) {
      RemoveFile(plan.target);
      RenameNoReplace(plan.backup, plan.target);
    }
  });
}

}  // namespace handover

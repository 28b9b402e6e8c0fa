#include "os/os.h"
#include "update/update_transaction.h"

namespace handover {
namespace {

// Swaps the staged files into place in file order. Returns false at the
// first staged file that cannot be moved onto its target name.
bool SwapStagedFiles(TStringList& list) {
  const std::int32_t count = list.Count();
  for (std::int32_t i = 0; i < count; ++i) {
    if (!list.IsFileEntry(i)) continue;
    const std::string target = list.ValuePart(i);
    const std::string staged = StagedFileName(target);
    const std::string backup = BackupFileName(target);
    if (!FileExists(staged)) continue;
    bool backed_up = RenameNoReplace(target, backup);
    // A backup beside an existing target is left from an earlier run: it
    // blocked the rename and is not this target's previous version. Looked
    // for only after a failed rename, so the usual entry costs no more tests.
    if (!backed_up && FileExists(target) && FileExists(backup)) {
      DeleteBackupFile(backup);
      backed_up = RenameNoReplace(target, backup);
    }
    if (backed_up) list.SetObjects(i, kBackupMadeByApply);
    if (!RenameNoReplace(staged, target)) return false;
  }
  return true;
}

}  // namespace

void ApplyUpdateList(const std::string& list_path) {
  if (!FileExists(list_path)) return;
  TStringList list;
  list.LoadFromFile(list_path);
  RemoveFile(list_path);
  if (list.Count() == 0) return;
  if (SwapStagedFiles(list)) {
    DiscardBackups(&list);
  } else {
    RollbackUpdateList(&list, BackupsToRestore::kMadeByThisApply);
  }
}

}  // namespace handover

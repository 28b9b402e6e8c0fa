#include "os/os.h"
#include "update/update_transaction.h"

namespace handover {

void RollbackUpdateList(TStringList* list, BackupsToRestore which) {
  if (list == nullptr || list->Count() == 0) return;
  list->Sort();
  const std::int32_t count = list->Count();
  for (std::int32_t i = 0; i < count; ++i) {
    const std::string path = list->ValuePart(i);
    if (!list->IsFileEntry(i)) {
      RemoveEmptyDirectory(path);
      continue;
    }
    const std::string staged = StagedFileName(path);
    const std::string backup = BackupFileName(path);
    if (FileExists(staged)) RemoveFile(staged);
    if (which == BackupsToRestore::kMadeByThisApply && list->Objects(i) != kBackupMadeByApply) {
      continue;
    }
    if (FileExists(backup)) {
      RemoveFile(path);
      RenameNoReplace(backup, path);
    }
  }
}

void RollbackFromListFile(const std::string& list_path) {
  if (!FileExists(list_path)) return;
  TStringList list;
  list.LoadFromFile(list_path);
  RollbackUpdateList(&list);
}

}  // namespace handover

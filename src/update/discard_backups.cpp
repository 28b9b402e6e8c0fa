#include "os/os.h"
#include "update/update_transaction.h"

namespace handover {

void DeleteBackupFile(const std::string& backup) {
  // A backup keeps the read-only attribute of the target it was, and
  // Windows deletes no read-only file.
  ClearFileAttributes(backup);
  RemoveFile(backup);
}

void DiscardBackups(TStringList* list) {
  if (list == nullptr || list->Count() == 0) return;
  TransactionPlan plan;
  PrepareTransaction(*list, &plan);
  DiscardPrepared(*list, plan);
}

}  // namespace handover

#include "os/os.h"
#include "update/update_transaction.h"

namespace handover {

void RollbackUpdateList(TStringList* list) {
  if (list == nullptr || list->Count() == 0) return;
  TransactionPlan plan;
  PrepareTransaction(*list, &plan);
  RollBackPrepared(*list, plan, BackupsToRestore::kWhereTargetMissing);
}

void RollbackFromListFile(const std::string& list_path) {
  if (!FileExists(list_path)) return;
  // Held for the roll-back, so that no apply runs beside it.
  HeldListFile held(list_path, false);
  TStringList list;
  list.LoadFromHeldFile(held.file(), list_path);
  RollbackUpdateList(&list);
}

}  // namespace handover

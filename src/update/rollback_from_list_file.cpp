#include "os/os.h"
#include "update/held_list_file.h"
#include "update/list_walks.h"
#include "update/update_transaction.h"

namespace handover {

void RollbackFromListFile(const std::string& list_path) {
  if (!FileExists(list_path)) return;
  // Held for the roll-back, so that no apply runs beside it.
  HeldListFile held(list_path);
  TStringList list;
  list.LoadFromHeldFile(held.file(), list_path);
  if (list.Count() == 0) return;
  TransactionPlan plan;
  PrepareTransaction(list, &plan);
  RollbackUpdateList(list, plan, BackupsToRestore::kEvery);
}

}  // namespace handover

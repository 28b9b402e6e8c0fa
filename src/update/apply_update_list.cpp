#include <exception>

#include "contract/list_line.h"
#include "os/os.h"
#include "update/held_list_file.h"
#include "update/list_walks.h"
#include "update/transaction_plan.h"
#include "update/update_transaction.h"

namespace handover {
namespace {

// Swaps the staged files into place in file order. Returns false at the
// first staged file that cannot be moved onto its target name.
bool SwapStagedFiles(const TStringList& list, TransactionPlan& plan) {
  const std::int32_t count = list.Count();
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t i = plan.file_order[static_cast<std::size_t>(k)];
    if (!IsFileEntry(list.StringView(i))) continue;
    SetEntryNames(list, i, &plan);
    if (!FileExists(plan.staged)) continue;
    // Only a file is moved out of the way. A directory at the target's
    // name stays where it is (renamed to its backup name it would never
    // come back), and the move of the staged file onto it fails.
    if (FileExists(plan.target)) {
      bool backed_up = RenameNoReplace(plan.target, plan.backup);
      // A backup beside an existing target is left from an earlier run: it
      // blocked the rename and is not this target's previous version.
      if (!backed_up && FileExists(plan.backup)) {
        DeleteBackupFile(plan.backup);
        backed_up = RenameNoReplace(plan.target, plan.backup);
      }
      if (backed_up) plan.backup_made[static_cast<std::size_t>(i)] = 1;
    }
    if (!RenameNoReplace(plan.staged, plan.target)) return false;
  }
  return true;
}

}  // namespace

void ApplyUpdateList(const std::string& list_path) {
  if (!FileExists(list_path)) return;
  // Held until the transaction has ended: a second run cannot have it, and
  // acts as if it could not open it.
  HeldListFile held(list_path);
  TStringList list;
  list.LoadFromHeldFile(held.file(), list_path);
  // Everything the roll-back and the discard need, before anything is
  // renamed; failing here leaves the update pending and untouched.
  TransactionPlan plan;
  PrepareTransaction(list, &plan);
  // The update goes on whether or not the list could be deleted: a later
  // run of a list that stayed finds no staged file of an entry swapped.
  DeleteHeldFile(held.file(), list_path);
  if (list.Count() == 0) return;
  bool complete = false;
  std::exception_ptr escaped;
  try {
    complete = SwapStagedFiles(list, plan);
  } catch (...) {
    escaped = std::current_exception();  // a swap that raised has failed
  }
  if (complete) {
    DiscardBackups(list, plan);
  } else {
    RollbackUpdateList(list, plan, BackupsToRestore::kMadeByThisApply);
  }
  if (escaped) std::rethrow_exception(escaped);
}

}  // namespace handover

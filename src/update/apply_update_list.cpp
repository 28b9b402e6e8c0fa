#include <exception>

#include "contract/helper_report.h"
#include "contract/list_line.h"
#include "os/os.h"
#include "rtl/rtl_errors.h"
#include "update/held_list_file.h"
#include "update/list_walks.h"
#include "update/transaction_notes.h"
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
      int error = 0;
      bool backed_up =
          RenameForSwap(plan.target, plan.backup, ReportStep::kBackup, i, plan, &error);
      // A backup beside an existing target is left from an earlier run: it
      // blocked the rename and is not this target's previous version.
      if (!backed_up && FileExists(plan.backup)) {
        if (!DeleteBackupFile(plan.backup)) NoteFailure(plan, ReportStep::kBackup, i);
        backed_up = RenameForSwap(plan.target, plan.backup, ReportStep::kBackup, i, plan, &error);
      }
      if (backed_up) {
        plan.backup_made[static_cast<std::size_t>(i)] = 1;
      } else {
        NoteFailure(plan, ReportStep::kBackup, i, error);
      }
    }
    int error = 0;
    if (!RenameForSwap(plan.staged, plan.target, ReportStep::kSwap, i, plan, &error)) {
      NoteFailure(plan, ReportStep::kSwap, i, error);
      return false;
    }
  }
  return true;
}

void NoteList(HelperReport* report, const std::string& list_path, int error) {
  if (report == nullptr) return;
  report->records.push_back(ReportRecord{ReportRecord::Kind::kFailure, ReportStep::kList,
                                         static_cast<std::uint32_t>(error), list_path});
}

void ApplyHeldList(const HeldListFile& held, TStringList& list, const std::string& list_path,
                   const RunRequests& requests) {
  // Everything the roll-back and the discard need, before anything is
  // renamed; failing here leaves the update pending and untouched.
  TransactionPlan plan;
  PrepareTransaction(list, &plan, requests.report != nullptr);
  plan.retry_budget_ms = requests.retry_budget_ms;
  // The update goes on whether or not the list could be deleted: a later
  // run of a list that stayed finds no staged file of an entry swapped.
  if (!DeleteHeldFile(held.file(), list_path))
    NoteList(requests.report, list_path, LastSystemError());
  if (list.Count() == 0) {
    if (requests.report != nullptr) requests.report->result = ReportResult::kApplied;
    return;
  }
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
  if (requests.report != nullptr) {
    AddNotesToReport(list, plan, requests.report);
    requests.report->result = complete ? ReportResult::kApplied : ReportResult::kRolledBack;
  }
  if (escaped) std::rethrow_exception(escaped);
}

}  // namespace

void ApplyUpdateList(const std::string& list_path) { ApplyUpdateList(list_path, RunRequests()); }

void ApplyUpdateList(const std::string& list_path, const RunRequests& requests) {
  if (!FileExists(list_path)) {
    NoteList(requests.report, list_path, 0);
    return;
  }
  try {
    // Held until the transaction has ended: a second run cannot have it,
    // and acts as if it could not open it.
    HeldListFile held(list_path);
    TStringList list;
    list.LoadFromHeldFile(held.file(), list_path);
    ApplyHeldList(held, list, list_path, requests);
  } catch (const EFOpenError& error) {
    // Only holding and reading the list raise it.
    NoteList(requests.report, list_path, error.SystemError());
    throw;
  }
}

}  // namespace handover

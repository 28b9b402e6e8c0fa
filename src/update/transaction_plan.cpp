#include <algorithm>
#include <exception>

#include "os/os.h"
#include "rtl/rtl_errors.h"
#include "update/update_transaction.h"

namespace handover {
namespace {

constexpr std::string_view kStagedSuffix = ".~up";
constexpr std::string_view kBackupSuffix = ".~bf";

// Runs step(i) for every sorted position i. An error in one line does not
// keep the others from their turn: a roll-back left half done would leave
// targets only under their backup names.
template <typename Step>
void ForEveryLine(const TStringList& list, Step step) {
  std::exception_ptr first;
  const std::int32_t count = list.Count();
  for (std::int32_t i = 0; i < count; ++i) {
    try {
      step(i);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace

std::string StagedFileName(const std::string& target) {
  return target + std::string(kStagedSuffix);
}
std::string BackupFileName(const std::string& target) {
  return target + std::string(kBackupSuffix);
}

HeldListFile::HeldListFile(const std::string& path, bool for_deletion) {
  int error = 0;
  file_ = HoldFile(path, for_deletion, &error);
  if (!file_.open) RaiseEFOpenError(path, error);
}

HeldListFile::~HeldListFile() { ReleaseHeldFile(file_); }

void PrepareTransaction(TStringList& list, TransactionPlan* plan) {
  const std::int32_t count = list.Count();
  std::size_t longest = 0;
  // Each line remembers its place in the file through the sort.
  for (std::int32_t i = 0; i < count; ++i) {
    list.SetObjects(i, static_cast<std::uintptr_t>(i));
    longest = std::max(longest, list.ValuePartView(i).size());
  }
  list.Sort();
  plan->file_order.assign(static_cast<std::size_t>(count), 0);
  for (std::int32_t i = 0; i < count; ++i) {
    plan->file_order[list.Objects(i)] = i;
  }
  plan->backup_made.assign(static_cast<std::size_t>(count), 0);
  const std::size_t room = longest + std::max(kStagedSuffix.size(), kBackupSuffix.size());
  plan->target.reserve(room);
  plan->staged.reserve(room);
  plan->backup.reserve(room);
}

void SetEntryNames(const TStringList& list, std::int32_t i, TransactionPlan* plan) {
  // Within the capacity reserved for them, so no allocation takes place.
  const std::string_view value = list.ValuePartView(i);
  plan->target.assign(value.data(), value.size());
  plan->staged.assign(value.data(), value.size());
  plan->staged.append(kStagedSuffix.data(), kStagedSuffix.size());
  plan->backup.assign(value.data(), value.size());
  plan->backup.append(kBackupSuffix.data(), kBackupSuffix.size());
}

void RollBackPrepared(const TStringList& list, TransactionPlan& plan, BackupsToRestore which) {
  ForEveryLine(list, [&](std::int32_t i) {
    SetEntryNames(list, i, &plan);
    if (!list.IsFileEntry(i)) {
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

void DiscardPrepared(const TStringList& list, TransactionPlan& plan) {
  ForEveryLine(list, [&](std::int32_t i) {
    if (!list.IsFileEntry(i)) return;
    SetEntryNames(list, i, &plan);
    if (FileExists(plan.target)) DeleteBackupFile(plan.backup);
  });
}

}  // namespace handover

// The update transaction: puts every staged file of the pending-update list
// into place, keeping the previous versions as backups, and takes the update
// out again when one swap fails or when no caller asked for it.
#ifndef HANDOVER_UPDATE_UPDATE_TRANSACTION_H_
#define HANDOVER_UPDATE_UPDATE_TRANSACTION_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/tstringlist.h"

namespace handover {

// Holds the list file, loads it, deletes it, swaps the staged files in file
// order, then rolls everything back if a swap failed and discards the
// backups otherwise. A list file that cannot be held or loaded raises
// EFOpenError and changes nothing; one that cannot be deleted leaves the
// update pending, untouched. The list file is held against every other run
// until the transaction has ended.
void ApplyUpdateList(const std::string& list_path);

// Rolls back what the list describes without applying anything, holding
// the list file meanwhile; the list file stays for a later run.
void RollbackFromListFile(const std::string& list_path);

enum class BackupsToRestore {
  kWhereTargetMissing,  // a roll-back alone: only a backup whose target is gone
  kMadeByThisApply,     // after a failed apply: only those its own renames made
};

// In sorted order: deletes staged files, puts backups back in place where
// the target is missing and removes listed directories. Borrows the list
// (which may be null) and sorts it in place.
void RollbackUpdateList(TStringList* list);

// In sorted order: deletes the backup file of every file entry whose target
// exists (a backup beside a missing target is the only copy left).
void DiscardBackups(TStringList* list);

// Deletes a backup file, read-only or not.
void DeleteBackupFile(const std::string& backup);

// The names beside a target: the staged new version and the backup.
std::string StagedFileName(const std::string& target);
std::string BackupFileName(const std::string& target);

// What the walks of a loaded list need, made before anything is renamed, so
// that nothing after the first rename has to allocate: the sorted order
// (the list itself is sorted), each line's place in it, the marks of the
// backups that this apply made, and room for the longest path of the list
// with a suffix.
struct TransactionPlan {
  std::vector<std::int32_t> file_order;    // sorted position of the k-th line of the file
  std::vector<unsigned char> backup_made;  // by sorted position
  std::string target, staged, backup;
};

// Sorts the list and fills the plan. May raise (no memory); changes no file.
void PrepareTransaction(TStringList& list, TransactionPlan* plan);

// Sets plan->target, ->staged and ->backup for line i without allocating.
void SetEntryNames(const TStringList& list, std::int32_t i, TransactionPlan* plan);

// The walks over a prepared list. Each handles every line even when one
// line raises; the first error is passed on after the last line.
void RollBackPrepared(const TStringList& list, TransactionPlan& plan, BackupsToRestore which);
void DiscardPrepared(const TStringList& list, TransactionPlan& plan);

// The list file, held open for as long as this lives; raises EFOpenError
// when it cannot be held.
class HeldListFile {
 public:
  HeldListFile(const std::string& path, bool for_deletion);
  ~HeldListFile();
  HeldListFile(const HeldListFile&) = delete;
  HeldListFile& operator=(const HeldListFile&) = delete;
  const HeldFile& file() const { return file_; }

 private:
  HeldFile file_;
};

}  // namespace handover

#endif  // HANDOVER_UPDATE_UPDATE_TRANSACTION_H_

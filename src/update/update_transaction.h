// The update transaction: puts every staged file of the pending-update list
// into place, keeping the previous versions as backups, and takes the update
// out again when one swap fails or when no caller asked for it.
#ifndef HANDOVER_UPDATE_UPDATE_TRANSACTION_H_
#define HANDOVER_UPDATE_UPDATE_TRANSACTION_H_

#include <string>

#include "rtl/tstringlist.h"

namespace handover {

// Loads the list, deletes the list file, swaps the staged files in file
// order, then rolls everything back if a swap failed and discards the
// backups otherwise. A list file that cannot be loaded raises EFOpenError
// and changes nothing.
void ApplyUpdateList(const std::string& list_path);

// Rolls back what the list describes without applying anything; the list
// file stays for a later run.
void RollbackFromListFile(const std::string& list_path);

enum class BackupsToRestore {
  kEvery,            // every backup found is the previous version
  kMadeByThisApply,  // only those an apply's own rename made (marked lines)
};

// In sorted order: deletes staged files, puts backups back in place and
// removes listed directories. Borrows the list (which may be null) and
// sorts it in place.
void RollbackUpdateList(TStringList* list, BackupsToRestore which = BackupsToRestore::kEvery);

// In sorted order: deletes the backup file of every file entry.
void DiscardBackups(TStringList* list);

// Deletes a backup file, read-only or not.
void DeleteBackupFile(const std::string& backup);

// The names beside a target: the staged new version and the backup.
std::string StagedFileName(const std::string& target);
std::string BackupFileName(const std::string& target);

// The mark that ApplyUpdateList leaves on a line whose target it renamed to
// the backup name (TStringList::Objects).
constexpr std::uintptr_t kBackupMadeByApply = 1;

}  // namespace handover

#endif  // HANDOVER_UPDATE_UPDATE_TRANSACTION_H_

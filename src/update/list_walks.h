// Inside the update transaction: the walks in sorted order over a list that
// PrepareTransaction has prepared. ApplyUpdateList ends with one of them,
// RollbackFromListFile is the roll-back alone.
#ifndef HANDOVER_UPDATE_LIST_WALKS_H_
#define HANDOVER_UPDATE_LIST_WALKS_H_

#include <string>

#include "rtl/tstringlist.h"
#include "update/transaction_plan.h"

namespace handover {

enum class BackupsToRestore {
  kEvery,            // a roll-back alone: every backup, in place of its target
  kMadeByThisApply,  // after a failed apply: only those its own renames made
};

// Deletes staged files, puts the backups `which` names back in place and
// removes listed directories that are empty.
void RollbackUpdateList(const TStringList& list, TransactionPlan& plan, BackupsToRestore which);

// Deletes the backup file of every file entry whose target exists (a
// backup beside a missing target is the only copy left), and every backup
// that this apply made.
void DiscardBackups(const TStringList& list, TransactionPlan& plan);

// Deletes a backup file, read-only or not; false when it stays.
bool DeleteBackupFile(const std::string& backup);

}  // namespace handover

#endif  // HANDOVER_UPDATE_LIST_WALKS_H_

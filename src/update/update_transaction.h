// The update transaction: puts every staged file of the pending-update list
// into place, keeping the previous versions as backups, and takes the update
// out again when one swap fails or when no caller asked for it.
#ifndef HANDOVER_UPDATE_UPDATE_TRANSACTION_H_
#define HANDOVER_UPDATE_UPDATE_TRANSACTION_H_

#include <string>

#include "contract/helper_report.h"

namespace handover {

// What the client library asks of a run through the helper's environment;
// a run started the raw way asks nothing of it.
struct RunRequests {
  HelperReport* report = nullptr;  // note every failure and wait here
  unsigned retry_budget_ms = 0;    // wait out held files for this long in all
};

// Holds the list file, loads it, deletes it, swaps the staged files in file
// order, then rolls everything back if a swap failed and discards the
// backups otherwise. A list file that cannot be held or loaded raises
// EFOpenError and changes nothing; one that cannot be deleted stays, and
// the update goes on. The list file is held against every other run (never
// against a reader) until the transaction has ended.
void ApplyUpdateList(const std::string& list_path);
// The same, doing what the client library asks.
void ApplyUpdateList(const std::string& list_path, const RunRequests& requests);

// Rolls back what the list describes without applying anything, holding
// the list file meanwhile: every staged file goes, every backup takes its
// target's place, listed directories go where empty. The list file stays.
void RollbackFromListFile(const std::string& list_path);

}  // namespace handover

#endif  // HANDOVER_UPDATE_UPDATE_TRANSACTION_H_

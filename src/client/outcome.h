// Reading an update's outcome from the files' identities alone.
#ifndef HANDOVER_CLIENT_OUTCOME_H_
#define HANDOVER_CLIENT_OUTCOME_H_

#include <string>

#include "client/journal.h"
#include "client/update_state.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover::client::detail {

// What is found at an entry's target, its staged name and its backup name.
struct EntryFiles {
  FileIdentity target, staged, backup;
};

EntryFiles FilesOf(const StagedEntry& entry);
// True when one of the three could not be looked at.
bool Unreadable(const EntryFiles& files);
// The error of the first one that could not be looked at.
int FirstError(const EntryFiles& files);

// Where an entry's two versions are now.
struct EntryState {
  bool new_in_place;   // the target holds the staged file
  bool old_in_place;   // the target holds the previous file, or there was none
  bool old_available;  // the previous file is at the target or its backup, or there was none
  bool new_available;  // the staged file is at the target or under its staged name
  bool leftovers;      // the staged file or the backup is still there
};

EntryState StateOf(const StagedEntry& entry, const EntryFiles& files);

// True when every staged file is at its target or under its staged name,
// as it was staged (by its identity): the update can be completed.
bool EveryNewVersionThere(const Journal& journal);

// The outcome of the update the journal describes, from its files'
// identities; `readable` false (with the system's `error`) when a file
// could not be looked at.
handover_outcome DecideOutcome(const std::string& app_dir, const Journal& journal, bool* readable,
                               int* error);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_OUTCOME_H_

// Reading an update's outcome from the files' identities alone.
#include "client/outcome.h"

#include <string>

#include "client/durable_file.h"
#include "contract/file_names.h"
#include "os/os.h"

namespace handover::client::detail {

EntryFiles FilesOf(const StagedEntry& entry) {
  return {FileIdentityOf(entry.target), FileIdentityOf(StagedFileName(entry.target)),
          FileIdentityOf(BackupFileName(entry.target))};
}

bool Unreadable(const EntryFiles& files) {
  return files.target.error != 0 || files.staged.error != 0 || files.backup.error != 0;
}

int FirstError(const EntryFiles& files) {
  return files.target.error != 0   ? files.target.error
         : files.staged.error != 0 ? files.staged.error
                                   : files.backup.error;
}

EntryState StateOf(const StagedEntry& entry, const EntryFiles& files) {
  EntryState state;
  state.new_in_place = SameFile(files.target, entry.staged);
  // An added file stays after the helper's own roll-back.
  state.old_in_place = !entry.old_file.exists || SameFile(files.target, entry.old_file);
  state.old_available = state.old_in_place || SameFile(files.backup, entry.old_file);
  state.new_available = state.new_in_place || SameFile(files.staged, entry.staged);
  state.leftovers = SameFile(files.staged, entry.staged) || SameFile(files.backup, entry.old_file);
  return state;
}

bool EveryNewVersionThere(const Journal& journal) {
  for (const StagedEntry& entry : journal.entries) {
    const EntryFiles files = FilesOf(entry);
    if (Unreadable(files) || !StateOf(entry, files).new_available) return false;
  }
  return true;
}

handover_outcome DecideOutcome(const std::string& app_dir, const Journal& journal, bool* readable,
                               int* error) {
  *readable = true;
  // The list still there: the helper never read it (or never ran). Only an
  // update of removals alone has no files to tell it.
  bool list_there = journal.helper.pid == 0;
  const std::string list = app_dir + kListName;
  for (const std::string& path : {list, list + kTemporarySuffix}) {
    FileIdentity file = FileIdentityOf(path);
    if (file.error != 0) {
      *readable = false;
      *error = file.error;
      return HANDOVER_NOTHING_PENDING;
    }
    list_there = list_there || file.exists;
  }
  bool all_new = true, all_old = true, untouched = true, leftovers = false;
  bool old_available = true, new_available = true;
  for (const StagedEntry& entry : journal.entries) {
    EntryFiles files = FilesOf(entry);
    if (Unreadable(files)) {
      *readable = false;
      *error = FirstError(files);
      return HANDOVER_NOTHING_PENDING;
    }
    EntryState state = StateOf(entry, files);
    all_new = all_new && state.new_in_place;
    all_old = all_old && state.old_in_place;
    untouched = untouched && state.old_in_place && !state.new_in_place &&
                SameFile(files.staged, entry.staged);
    leftovers = leftovers || state.leftovers;
    old_available = old_available && state.old_available;
    new_available = new_available && state.new_available;
  }
  // The files alone decide, not the list: a helper that could not delete
  // it has applied or rolled back all the same. Every file where staging
  // put it: the update never started. An update of removals alone is
  // applied once the helper has taken its (empty) list.
  if (journal.entries.empty()) {
    if (journal.removals.empty() || list_there) return HANDOVER_NOT_STARTED;
  } else if (untouched) {
    return HANDOVER_NOT_STARTED;
  }
  if (all_new) return HANDOVER_APPLIED;
  if (all_old && !leftovers) return HANDOVER_ROLLED_BACK;
  // Back to the old version while every previous file is still there; else
  // on to the new one, which finishing then completes.
  if (!old_available && new_available) return HANDOVER_APPLIED;
  return HANDOVER_RECOVERED;
}

}  // namespace handover::client::detail

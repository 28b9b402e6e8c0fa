// Finishing an update at the application's next start: wait for the
// helper, read the outcome from the files' identities, and repair.
#include <string>
#include <vector>

#include "client/update_state.h"
#include "os/os.h"

namespace handover::client_lib {
namespace {

// How long finishing waits for a helper that still runs.
constexpr unsigned kHelperWaitMs = 60000;

struct EntryFiles {
  FileIdentity target, staged, backup;
};

EntryFiles Look(const StagedEntry& entry) {
  return {FileIdentityOf(entry.target), FileIdentityOf(StagedPath(entry.target)),
          FileIdentityOf(BackupPath(entry.target))};
}

bool Unreadable(const EntryFiles& files) {
  return files.target.error != 0 || files.staged.error != 0 || files.backup.error != 0;
}

// Reads the journal, or a complete one still under its temporary name.
// `found` is false when there is none; false when one is there but cannot
// be read.
bool LoadJournal(const std::string& path, Journal* journal, bool* found, int* error) {
  *found = false;
  for (const std::string& candidate : {path, path + kTemporarySuffix}) {
    if (!FileExists(candidate)) continue;
    std::string text;
    if (!ReadWholeFile(candidate, &text, error)) {
      *found = true;
      return false;
    }
    if (ParseJournal(text, journal)) {
      *found = true;
      return true;
    }
    if (candidate == path) {
      *found = true;
      *error = 0;
      return false;  // damaged: kept for a person to look at
    }
    // A temporary journal cut off while it was written: the commit never
    // got as far as the helper.
    RemoveFile(candidate);
  }
  return true;
}

// Where each entry's two versions are now.
struct EntryState {
  bool new_in_place;   // the target holds the staged file
  bool old_in_place;   // the target holds the previous file, or there was none
  bool old_available;  // the previous file is at the target or its backup, or there was none
  bool new_available;  // the staged file is at the target or under its staged name
  bool leftovers;      // the staged file or the backup is still there
};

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

int FirstError(const EntryFiles& files) {
  return files.target.error != 0   ? files.target.error
         : files.staged.error != 0 ? files.staged.error
                                   : files.backup.error;
}

handover_outcome Decide(const std::string& app_dir, const Journal& journal, bool* readable,
                        int* error) {
  *readable = true;
  // The list still there: the helper never read it (or never ran).
  bool list_there = journal.helper_pid == 0;
  const std::string list = JoinAppDir(app_dir, kListName);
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
    EntryFiles files = Look(entry);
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
  if (journal.entries.empty() || (list_there && untouched)) return HANDOVER_NOT_STARTED;
  if (all_new) return HANDOVER_APPLIED;
  if (all_old && !leftovers) return HANDOVER_ROLLED_BACK;
  // Back to the old version while every previous file is still there; else
  // on to the new one, which finishing then completes.
  if (!old_available && new_available) return HANDOVER_APPLIED;
  return HANDOVER_RECOVERED;
}

// What the two repairs share: the first error they met, and each entry's
// files looked at by identity; an entry whose files cannot be looked at is
// left as it is and counts as a failure.
struct Repair {
  int* error;
  bool ok = true;

  void Failed() {
    *error = LastSystemError();
    ok = false;
  }

  template <typename Step>
  void ForEachEntry(const Journal& journal, Step step) {
    for (const StagedEntry& entry : journal.entries) {
      EntryFiles files = Look(entry);
      if (Unreadable(files)) {
        *error = FirstError(files);
        ok = false;
        continue;
      }
      step(entry, files);
    }
  }
};

// Completes the update: every staged file into place (a swap the helper
// did not get to), then the backups that the helper left are deleted.
bool CompleteUpdate(const Journal& journal, int* error) {
  Repair repair{error};
  repair.ForEachEntry(journal, [&repair](const StagedEntry& entry, const EntryFiles& files) {
    const std::string staged = StagedPath(entry.target);
    const std::string backup = BackupPath(entry.target);
    if (!SameFile(files.target, entry.staged) && SameFile(files.staged, entry.staged)) {
      // The previous file goes, as the helper's discard would delete it.
      const bool old_at_target = entry.old_file.exists && SameFile(files.target, entry.old_file);
      if (old_at_target) {
        ClearFileAttributes(entry.target);
        if (!RemoveFile(entry.target)) return repair.Failed();
      }
      // Someone else's file at the target's name stays.
      if ((old_at_target || !files.target.exists) && !RenameNoReplace(staged, entry.target)) {
        return repair.Failed();
      }
    }
    if (SameFile(files.backup, entry.old_file)) {
      ClearFileAttributes(backup);  // the backup of a read-only file is read-only
      if (!RemoveFile(backup)) repair.Failed();
    }
  });
  return repair.ok;
}

// Puts every previous file back and takes out what the update added,
// touching only files whose identity is the update's. A staged file whose
// previous file is gone stays: nothing is deleted that cannot be replaced.
bool RestorePreviousFiles(const Journal& journal, int* error) {
  Repair repair{error};
  repair.ForEachEntry(journal, [&repair](const StagedEntry& entry, EntryFiles files) {
    const std::string staged = StagedPath(entry.target);
    const std::string backup = BackupPath(entry.target);
    EntryState state = StateOf(entry, files);
    if (state.new_in_place && state.old_available) {
      if (!RemoveFile(entry.target)) {
        return repair.Failed();
      }
      files.target = FileIdentity();
    }
    // Someone else's file at the target's name stays; so does the backup.
    if (entry.old_file.exists && !files.target.exists && SameFile(files.backup, entry.old_file) &&
        !RenameNoReplace(backup, entry.target)) {
      repair.Failed();
    }
    if (SameFile(files.staged, entry.staged) && !RemoveFile(staged)) repair.Failed();
  });
  // A target that was being staged: the staged file there is this update's.
  if (!journal.pending_target.empty()) {
    const std::string staged = StagedPath(journal.pending_target);
    FileIdentity file = FileIdentityOf(staged);
    if (file.error != 0) {
      *error = file.error;
      repair.ok = false;
    } else if (file.exists && !file.is_directory && !RemoveFile(staged)) {
      repair.Failed();
    }
  }
  // Inner directories first; one that holds someone else's file stays.
  for (auto it = journal.created_directories.rbegin(); it != journal.created_directories.rend();
       ++it) {
    RemoveEmptyDirectory(*it);
  }
  return repair.ok;
}

}  // namespace

Result FinishUpdate(const std::string& app_dir, handover_outcome* outcome) {
  *outcome = HANDOVER_NOTHING_PENDING;
  const std::string journal_path = JoinAppDir(app_dir, kJournalName);
  Journal journal;
  bool found = false;
  int error = 0;
  if (!LoadJournal(journal_path, &journal, &found, &error)) return {HANDOVER_ERROR_IO, error};
  if (!found) return {};

  // Never act while the helper runs. Its id alone could name a later
  // process: the start time must match as well.
  ProcessHandle helper;
  if (journal.helper_pid != 0) helper = OpenWaitableProcess(journal.helper_pid);
  if (helper.open) {
    const bool same = ProcessStartTime(helper) == journal.helper_start;
    const bool ended = !same || WaitForProcess(helper, kHelperWaitMs);
    CloseProcess(helper);
    if (!ended) return {HANDOVER_ERROR_BUSY, 0};
  }

  // The decision is kept in the journal, so that a run cut short and
  // started again repairs towards the same end and reports the same.
  if (journal.outcome < 0) {
    bool readable = true;
    handover_outcome decided = Decide(app_dir, journal, &readable, &error);
    if (!readable) return {HANDOVER_ERROR_IO, error};
    journal.outcome = decided;
    Result recorded = WriteFileDurably(journal_path, JournalText(journal));
    if (recorded.status != HANDOVER_OK) {
      *outcome = decided;
      return recorded;
    }
  }
  *outcome = static_cast<handover_outcome>(journal.outcome);

  // The list goes whatever the outcome: a helper that could not delete it
  // must not find it again.
  bool repaired = true;
  const std::string list = JoinAppDir(app_dir, kListName);
  for (const std::string& path : {list + kTemporarySuffix, list}) {
    if (!RemoveIfPresent(path, &error)) repaired = false;
  }
  if (*outcome == HANDOVER_APPLIED) {
    repaired = CompleteUpdate(journal, &error) && repaired;
  } else {
    repaired = RestorePreviousFiles(journal, &error) && repaired;
  }
  if (!repaired) return {HANDOVER_ERROR_IO, error};

  // A helper copy that no script is left to delete (the helper never got
  // that far) goes too.
  const std::string helper_path = JoinAppDir(app_dir, kHelperName);
  const FileIdentity helper_file = FileIdentityOf(helper_path);
  if (helper_file.error != 0) return {HANDOVER_ERROR_IO, helper_file.error};
  if (!FileExists(JoinAppDir(app_dir, kScriptName)) && !helper_file.is_directory &&
      (SameFile(helper_file, journal.helper_copy) ||
       (journal.helper_copy_pending && helper_file.exists)) &&
      !RemoveFile(helper_path)) {
    return {HANDOVER_ERROR_IO, LastSystemError()};
  }
  // The journal last; a complete copy under the temporary name before it.
  if (!RemoveJournal(app_dir, &error)) return {HANDOVER_ERROR_IO, error};
  FlushDirectory(app_dir);
  return {};
}

}  // namespace handover::client_lib

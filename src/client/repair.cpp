// The two repairs of finishing: on to the new version, or back to the old.
#include "client/repair.h"

#include <string>
#include <vector>

#include "client/directories.h"
#include "client/log.h"
#include "client/outcome.h"
#include "contract/file_names.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

// What the two repairs share: the first error they met, and each entry's
// files looked at by identity; an entry whose files cannot be looked at is
// left as it is and counts as a failure. Each target's end is logged.
struct Repair {
  int* error;
  bool ok = true;

  // Notes the failure to `what` with the system's last error; logged.
  void Failed(const std::string& target, const char* what) {
    Failed(target, what, LastSystemError());
  }
  void Failed(const std::string& target, const char* what, int code) {
    *error = code;
    ok = false;
    Log(Error(code),
        [&] { return "finish " + target + ": cannot " + what + ", " + SystemErrorPart(code); });
  }

  template <typename Step>
  void ForEachEntry(const Journal& journal, Step step) {
    for (const StagedEntry& entry : journal.entries) {
      EntryFiles files = FilesOf(entry);
      if (Unreadable(files)) {
        Failed(entry.target, "look at its files", FirstError(files));
        continue;
      }
      step(entry, files);
    }
  }
};

void Decided(const std::string& target, const char* decision) {
  Log([&] { return "finish " + target + ": " + decision; });
}

// A file that has no place any more but is held: removed later.
void LeftBehind(const std::string& path, const FileIdentity& file,
                std::vector<Leftover>* leftovers) {
  const int code = LastSystemError();
  Log(Warning(code), [&] {
    return "finish " + path + ": cannot be removed yet, " + SystemErrorPart(code) +
           "; removed later";
  });
  leftovers->push_back({path, file});
}

}  // namespace

bool CompleteUpdate(const Journal& journal, int* error, std::vector<Leftover>* leftovers) {
  Repair repair{error};
  repair.ForEachEntry(journal, [&](const StagedEntry& entry, EntryFiles files) {
    const std::string staged = StagedFileName(entry.target);
    const std::string backup = BackupFileName(entry.target);
    bool in_place = SameFile(files.target, entry.staged);
    if (!in_place && SameFile(files.staged, entry.staged)) {
      // The previous file goes, as the helper's discard would delete it.
      const bool old_at_target = entry.old_file.exists && SameFile(files.target, entry.old_file);
      if (old_at_target) {
        ClearFileAttributes(entry.target);
        // A previous version that runs (an old instance) cannot be deleted,
        // but can go to its backup name, deleted once it has ended.
        if (!RemoveFile(entry.target) &&
            !(!files.backup.exists && RenameNoReplace(entry.target, backup))) {
          return repair.Failed(entry.target, "delete the old version");
        }
        if (!files.backup.exists) files.backup = FileIdentityOf(backup);
      }
      // Someone else's file at the target's name stays.
      if (old_at_target || !files.target.exists) {
        if (!RenameNoReplace(staged, entry.target)) {
          return repair.Failed(entry.target, "put the new version in place");
        }
        in_place = true;
      }
    }
    if (SameFile(files.backup, entry.old_file)) {
      ClearFileAttributes(backup);  // the backup of a read-only file is read-only
      if (!RemoveFile(backup)) LeftBehind(backup, files.backup, leftovers);
    }
    Decided(entry.target, in_place ? "new version" : "not the update's file, left as it is");
  });
  return repair.ok;
}

Aside PutNewVersionsAside(const Journal& journal, int* error) {
  bool stuck = false, deleted = false;
  for (const StagedEntry& entry : journal.entries) {
    const EntryFiles files = FilesOf(entry);
    if (Unreadable(files)) continue;
    const EntryState state = StateOf(entry, files);
    if (!state.new_in_place || !state.old_available) continue;
    const std::string staged = StagedFileName(entry.target);
    const bool renaming = !files.staged.exists;
    if (renaming && RenameNoReplace(entry.target, staged)) {
      Decided(entry.target, "new version back to its staged name");
      continue;
    }
    const int rename_error = renaming ? LastSystemError() : 0;
    if (RemoveFile(entry.target)) {
      deleted = true;
      continue;
    }
    if (!stuck) *error = renaming ? rename_error : LastSystemError();
    stuck = true;
  }
  return stuck && !deleted ? Aside::kStuck : Aside::kDone;
}

bool RestorePreviousFiles(const Journal& journal, int* error, std::vector<Leftover>* leftovers) {
  Repair repair{error};
  repair.ForEachEntry(journal, [&](const StagedEntry& entry, EntryFiles files) {
    const std::string staged = StagedFileName(entry.target);
    const std::string backup = BackupFileName(entry.target);
    EntryState state = StateOf(entry, files);
    bool added_removed = false;
    if (state.new_in_place && state.old_available) {
      if (!RemoveFile(entry.target)) {
        return repair.Failed(entry.target, "delete the new version");
      }
      files.target = FileIdentity();
      added_removed = !entry.old_file.exists;
    }
    // Someone else's file at the target's name stays; so does the backup.
    bool old_back = entry.old_file.exists && SameFile(files.target, entry.old_file);
    if (entry.old_file.exists && !files.target.exists && SameFile(files.backup, entry.old_file)) {
      if (RenameNoReplace(backup, entry.target)) {
        old_back = true;
      } else {
        repair.Failed(entry.target, "put the previous version back");
      }
    }
    if (SameFile(files.staged, entry.staged) && !RemoveFile(staged)) {
      LeftBehind(staged, files.staged, leftovers);
    }
    const char* decision = old_back        ? "previous version"
                           : added_removed ? "added file removed"
                           : !entry.old_file.exists && !files.target.exists
                               ? "not added"
                               : "not the update's file, left as it is";
    Decided(entry.target, decision);
  });
  // A target that was being staged: the staged file there is this update's.
  for (const std::string& target : journal.pending_targets) {
    const std::string staged = StagedFileName(target);
    const FileIdentity file = FileIdentityOf(staged);
    if (file.error != 0) {
      repair.Failed(target, "look at its staged file", file.error);
    } else if (file.exists && !file.is_directory && !RemoveFile(staged)) {
      LeftBehind(staged, file, leftovers);
    }
  }
  // The created directories, inner ones first; one that holds someone
  // else's file stays.
  RemoveCreatedDirectories(journal.created_directories);
  for (const MarkedRemoval& removal : journal.removals) {
    Decided(removal.target, "kept: marked for removal, but the update was not applied");
  }
  return repair.ok;
}

bool RemoveMarkedFiles(const Journal& journal, int* error, std::vector<Leftover>* leftovers) {
  Repair repair{error};
  for (const MarkedRemoval& removal : journal.removals) {
    const FileIdentity file = FileIdentityOf(removal.target);
    if (file.error != 0) {
      repair.Failed(removal.target, "look at it", file.error);
      continue;
    }
    // Someone else's file put there since it was marked stays.
    if (file.exists && !SameFile(file, removal.file)) {
      Decided(removal.target, "not the file marked for removal, left as it is");
      continue;
    }
    if (file.exists) {
      ClearFileAttributes(removal.target);
      if (!RemoveFile(removal.target)) {
        LeftBehind(removal.target, file, leftovers);
        continue;
      }
    }
    Decided(removal.target, "removed");
  }
  return repair.ok;
}

}  // namespace handover::client::detail

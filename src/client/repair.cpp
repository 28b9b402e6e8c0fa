// The two repairs of finishing: on to the new version, or back to the old.
#include "client/repair.h"

#include <string>

#include "client/directories.h"
#include "client/outcome.h"
#include "contract/file_names.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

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
      EntryFiles files = FilesOf(entry);
      if (Unreadable(files)) {
        *error = FirstError(files);
        ok = false;
        continue;
      }
      step(entry, files);
    }
  }
};

}  // namespace

bool CompleteUpdate(const Journal& journal, int* error) {
  Repair repair{error};
  repair.ForEachEntry(journal, [&repair](const StagedEntry& entry, const EntryFiles& files) {
    const std::string staged = StagedFileName(entry.target);
    const std::string backup = BackupFileName(entry.target);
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

bool RestorePreviousFiles(const Journal& journal, int* error) {
  Repair repair{error};
  repair.ForEachEntry(journal, [&repair](const StagedEntry& entry, EntryFiles files) {
    const std::string staged = StagedFileName(entry.target);
    const std::string backup = BackupFileName(entry.target);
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
    const std::string staged = StagedFileName(journal.pending_target);
    FileIdentity file = FileIdentityOf(staged);
    if (file.error != 0) {
      *error = file.error;
      repair.ok = false;
    } else if (file.exists && !file.is_directory && !RemoveFile(staged)) {
      repair.Failed();
    }
  }
  // The created directories, inner ones first; one that holds someone
  // else's file stays.
  RemoveCreatedDirectories(journal.created_directories);
  return repair.ok;
}

}  // namespace handover::client::detail

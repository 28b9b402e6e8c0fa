// What an update leaves beside the files once its helper is gone.
#include "client/leftovers.h"

#include <string>
#include <vector>

#include "client/directories.h"
#include "client/journal_file.h"
#include "contract/file_names.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover::client::detail {

std::vector<Leftover> RemoveLeftovers(const std::vector<Leftover>& leftovers) {
  std::vector<Leftover> remaining;
  for (const Leftover& leftover : leftovers) {
    const FileIdentity now = FileIdentityOf(leftover.path);
    if (now.error == 0 && !SameFile(now, leftover.file)) continue;  // gone, or another file
    if (now.error != 0) {
      remaining.push_back(leftover);
      continue;
    }
    ClearFileAttributes(leftover.path);
    if (RemoveFile(leftover.path)) continue;
    // Removed meanwhile by another program (the script of the helper whose
    // copy it is, still trying): gone all the same.
    const FileIdentity after = FileIdentityOf(leftover.path);
    if (after.error != 0 || SameFile(after, leftover.file)) remaining.push_back(leftover);
  }
  return remaining;
}

std::vector<Leftover> RemoveUpdateLeftovers(const std::string& app_dir, const Journal& journal) {
  std::vector<Leftover> leftovers = journal.leftovers;
  if (!journal.helper_copy.empty()) {
    FileIdentity copy = journal.helper_copy_file;
    // Being copied when the process stopped: whatever has that name, the
    // update's own, is the copy.
    if (!copy.exists) copy = FileIdentityOf(journal.helper_copy);
    if (copy.exists && !copy.is_directory) leftovers.push_back({journal.helper_copy, copy});
  }
  // The helper's report, read once the outcome was decided (the reason is
  // in the journal): it goes with the journal.
  if (!journal.report_path.empty()) {
    const FileIdentity report = FileIdentityOf(journal.report_path);
    if (report.exists && !report.is_directory) leftovers.push_back({journal.report_path, report});
  }
  std::vector<Leftover> remaining = RemoveLeftovers(leftovers);
  // Back to the old version: a directory the update created may have held
  // one of them, and goes once it is empty.
  if (journal.outcome == HANDOVER_ROLLED_BACK || journal.outcome == HANDOVER_RECOVERED ||
      journal.outcome == HANDOVER_NOT_STARTED) {
    RemoveCreatedDirectories(journal.created_directories);
  }
  // The helper's script: it deletes the copy and then itself, and stops
  // when it is gone (a script that never ran, or keeps trying, goes too).
  if (journal.helper.pid != 0 || !journal.helper_copy.empty()) {
    const std::string script = app_dir + kScriptName;
    if (FileExists(script)) RemoveFile(script);
  }
  return remaining;
}

Result RecordLeftovers(const std::string& app_dir, const Journal& journal,
                       const std::vector<Leftover>& now) {
  for (const Leftover& leftover : now) {
    bool known = false;
    for (const Leftover& recorded : journal.leftovers) {
      known = known || (recorded.path == leftover.path && SameFile(recorded.file, leftover.file));
    }
    if (known) continue;
    Result appended = AppendRecord(app_dir, LeftoverRecord(leftover), false);
    if (appended.status != HANDOVER_OK) return appended;
  }
  return {};
}

Result CloseJournal(const std::string& app_dir, const Journal& journal,
                    const std::vector<Leftover>& remaining) {
  if (remaining.empty()) {
    int error = 0;
    if (!RemoveJournal(app_dir, &error)) return {HANDOVER_ERROR_IO, error};
    return {};
  }
  Result recorded = RecordLeftovers(app_dir, journal, remaining);
  if (recorded.status != HANDOVER_OK) return recorded;
  if (journal.closed) return {};
  return AppendRecord(app_dir, ClosedRecord(), true);
}

}  // namespace handover::client::detail

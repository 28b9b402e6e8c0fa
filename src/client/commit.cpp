// Handing the update over: the journal, the list, the helper, the wait.
#include "client/commit.h"

#include <set>
#include <string>

#include "client/abort.h"
#include "client/arguments.h"
#include "client/c_api.h"
#include "client/directories.h"
#include "client/durable_file.h"
#include "client/journal.h"
#include "client/update_list.h"
#include "contract/command_line.h"
#include "contract/file_names.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

// Takes everything of a failed commit out again, the suspended helper
// included; `copied` is the helper copy this commit made.
void Unwind(UpdateState* update, ProcessHandle* helper, const FileIdentity& copied) {
  if (helper != nullptr && helper->open) {
    TerminateCallerProcess(*helper);
    WaitForProcess(*helper, 5000);
    CloseProcess(*helper);
    *helper = ProcessHandle();
  }
  const std::string& dir = update->app_dir;
  auto remove_with_temporary = [&](const char* name) {
    const std::string path = dir + name;
    if (FileExists(path + kTemporarySuffix)) RemoveFile(path + kTemporarySuffix);
    if (FileExists(path)) RemoveFile(path);
  };
  remove_with_temporary(kListName);
  const std::string helper_path = dir + kHelperName;
  if (SameFile(FileIdentityOf(helper_path), copied)) RemoveFile(helper_path);
  int ignored = 0;
  UndoStaging(update->entries, update->created_directories, &ignored);
  update->entries.clear();
  update->created_directories.clear();
  update->handed_over = true;
  // Last: until here a crash leaves the journal, and finishing undoes the rest.
  remove_with_temporary(kJournalName);
}

}  // namespace

Result CommitUpdate(UpdateState* update, const std::string& helper,
                    const std::string& relaunch_name, unsigned timeout_ms) {
  if (update->handed_over || update->entries.empty() || !QuotableRelaunchName(relaunch_name) ||
      !IsAbsolutePath(helper)) {
    return {HANDOVER_ERROR_ARGUMENT, 0};
  }
  const std::string& dir = update->app_dir;
  const std::string helper_path = dir + kHelperName;
  const std::string journal_path = dir + kJournalName;
  FileIdentity source = FileIdentityOf(helper);
  if (!source.exists || source.is_directory || source.error != 0) {
    int error = source.error != 0 ? source.error : InvalidNameErrorCode();
    Unwind(update, nullptr, FileIdentity());
    return {HANDOVER_ERROR_START, error};
  }

  // The helper, copied unless it is there already; the journal says so
  // first, so that a copy left by a crash is known to be this update's.
  Journal journal;
  journal.entries = update->entries;
  journal.created_directories = update->created_directories;
  FileIdentity copied;
  int error = 0;
  if (!SameFile(source, FileIdentityOf(helper_path))) {
    journal.helper_copy_pending = true;
    Result written = WriteFileDurably(journal_path, JournalText(journal));
    if (written.status != HANDOVER_OK) {
      Unwind(update, nullptr, FileIdentity());
      return written;
    }
    if (!CopyWholeFile(helper, helper_path, &error) || !FlushFile(helper_path, &error)) {
      if (FileExists(helper_path)) RemoveFile(helper_path);
      Unwind(update, nullptr, FileIdentity());
      return {HANDOVER_ERROR_START, error};
    }
    copied = FileIdentityOf(helper_path);
  }

  // Started suspended, so that its identity is in the journal before it
  // can do anything.
  const std::string command_line =
      HelperCommandLine(helper_path, relaunch_name, CurrentProcessId());
  ProcessHandle process;
  if (!StartProcessSuspended(helper_path, command_line, dir, &process, &error)) {
    Unwind(update, nullptr, copied);
    return {HANDOVER_ERROR_START, error};
  }
  Result written = WriteFileDurably(dir + kListName,
                                    UpdateListText(update->entries, update->created_directories));
  if (written.status == HANDOVER_OK) {
    journal.helper_pid = process.pid;
    journal.helper_start = ProcessStartTime(process);
    journal.helper_copy = copied;
    journal.helper_copy_pending = false;
    written = WriteFileDurably(journal_path, JournalText(journal));
  }
  if (written.status != HANDOVER_OK) {
    Unwind(update, &process, copied);
    return written;
  }
  // The staged files' names, the journal's and the list's on the disk too.
  std::set<std::string> directories = {dir};
  for (const StagedEntry& entry : update->entries) directories.insert(DirectoryOf(entry.target));
  for (const std::string& directory : directories) FlushDirectory(directory);

  if (!ResumeProcess(&process, &error)) {
    Unwind(update, &process, copied);
    return {HANDOVER_ERROR_START, error};
  }
  // From here on the helper owns the update; handover_finish learns the
  // outcome. The helper ends this process; if it ends first, it will not.
  update->handed_over = true;
  WaitForProcess(process, timeout_ms);
  CloseProcess(process);
  return {HANDOVER_ERROR_TIMEOUT, 0};
}

}  // namespace handover::client::detail

namespace detail = handover::client::detail;

extern "C" handover_status handover_commit(handover_update* update, const char* helper,
                                           const char* relaunch_name, unsigned timeout_ms) {
  return detail::Safely([&]() -> handover_status {
    if (update == nullptr || helper == nullptr || relaunch_name == nullptr) {
      return detail::Refuse();
    }
    return detail::Report(detail::CommitUpdate(&update->state, helper, relaunch_name, timeout_ms));
  });
}

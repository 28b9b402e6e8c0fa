// Handing the update over: the journal, the list, the helper, the wait.
#include "client/commit.h"

#include <string>
#include <vector>

#include "client/abort.h"
#include "client/arguments.h"
#include "client/c_api.h"
#include "client/directories.h"
#include "client/durable_file.h"
#include "client/journal.h"
#include "client/journal_file.h"
#include "client/leftovers.h"
#include "client/log.h"
#include "client/update_list.h"
#include "contract/command_line.h"
#include "contract/file_names.h"
#include "contract/helper_report.h"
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
  int ignored = 0;
  const std::string list = dir + kListName;
  RemoveIfPresent(list + kTemporarySuffix, &ignored);
  RemoveIfPresent(list, &ignored);
  std::vector<Leftover> leftovers = update->leftovers;
  if (copied.exists) leftovers.push_back({update->helper_copy, copied});
  const bool undone = UndoStaging(*update, &ignored);
  update->handed_over = true;
  // Last, and only when the staging is gone: until then a crash leaves the
  // journal, and finishing undoes the rest.
  if (undone) {
    Journal journal;
    journal.leftovers = update->leftovers;
    CloseJournal(dir, journal, RemoveLeftovers(leftovers));
  }
}

}  // namespace

Result CommitUpdate(UpdateState* update, const std::string& helper,
                    const std::string& relaunch_name, const CommitSettings& settings) {
  if (update->handed_over || (update->entries.empty() && update->removals.empty()) ||
      !QuotableRelaunchName(relaunch_name) || !IsAbsolutePath(helper)) {
    return {HANDOVER_ERROR_ARGUMENT, 0};
  }
  const std::string& dir = update->app_dir;
  const std::string& helper_path = update->helper_copy;
  const std::string report_path = dir + kReportName;
  FileIdentity source = FileIdentityOf(helper);
  if (!source.exists || source.is_directory || source.error != 0) {
    int error = source.error != 0 ? source.error : InvalidNameErrorCode();
    Unwind(update, nullptr, FileIdentity());
    return {HANDOVER_ERROR_START, error};
  }

  // The helper's copy, under a name of this update's own; the journal says
  // so first (and with that record every record of the staging reaches the
  // disk), so that a copy left by a crash is known to be this update's.
  // A report left by an earlier run is not this helper's; where this one
  // goes is in the journal before the helper can write it.
  int error = 0;
  if (!RemoveIfPresent(report_path, &error)) {
    Unwind(update, nullptr, FileIdentity());
    return {HANDOVER_ERROR_IO, error};
  }
  Result journaled =
      AppendRecord(dir, CopyingRecord(helper_path) + ReportPathRecord(report_path), true);
  if (journaled.status != HANDOVER_OK) {
    Unwind(update, nullptr, FileIdentity());
    return journaled;
  }
  // The journal's own name on the disk before the copy's: a power cut must
  // not leave a copy that no journal names.
  FlushDirectory(dir);
  if (!CopyWholeFile(helper, helper_path, nullptr, &error) || !FlushFile(helper_path, &error)) {
    // Whatever has the copy's name is this update's. A copy that cannot be
    // read or written (a full disk, say) is a failed write like any other.
    const FileIdentity partial = FileIdentityOf(helper_path);
    Unwind(update, nullptr, partial.is_directory ? FileIdentity() : partial);
    return {HANDOVER_ERROR_IO, error};
  }
  const FileIdentity copied = FileIdentityOf(helper_path);
  journaled = AppendRecord(dir, CopiedRecord(copied, helper_path), false);
  if (journaled.status != HANDOVER_OK) {
    Unwind(update, nullptr, copied);
    return journaled;
  }

  // Started suspended, so that its identity is in the journal before it
  // can do anything.
  const std::string command_line =
      HelperCommandLine(helper_path, relaunch_name, CurrentProcessId());
  // Where to report, and how long to wait out a file held for a moment:
  // in its environment, so that the command line stays the protocol's.
  const std::vector<std::string> environment = {
      std::string(kReportVariable) + "=" + report_path,
      std::string(kRetryVariable) + "=" + std::to_string(settings.retry_budget_ms)};
  ProcessHandle process;
  if (!StartProcessSuspended(helper_path, command_line, dir, environment, &process, &error)) {
    Unwind(update, nullptr, copied);
    return {HANDOVER_ERROR_START, error};
  }
  Result written = WriteFileDurably(dir + kListName,
                                    UpdateListText(update->entries, update->created_directories));
  if (written.status == HANDOVER_OK) {
    const ProcessIdentity started{process.pid, ProcessStartTime(process)};
    written = AppendRecord(dir, HelperRecord(started), true);
  }
  if (written.status != HANDOVER_OK) {
    Unwind(update, &process, copied);
    return written;
  }
  // The staged files' names, the journal's, the list's and the created
  // directories' (in their parents) on the disk too.
  FlushUpdateDirectories(dir, update->entries, {}, update->created_directories);

  if (!ResumeProcess(&process, &error)) {
    Unwind(update, &process, copied);
    return {HANDOVER_ERROR_START, error};
  }
  // From here on the helper owns the update; handover_finish learns the
  // outcome. The helper ends this process, which lets the directory's lock
  // go; if it ends first, it will not.
  update->handed_over = true;
  Log([&] {
    return "commit: helper " + helper_path + " started as process " + std::to_string(process.pid) +
           " for " + std::to_string(update->entries.size()) + " files and " +
           std::to_string(update->removals.size()) + " removals";
  });
  WaitForProcess(process, settings.timeout_ms);
  CloseProcess(process);
  return {HANDOVER_ERROR_TIMEOUT, 0};
}

}  // namespace handover::client::detail

namespace detail = handover::client::detail;

extern "C" handover_status handover_commit_with_options(handover_update* update, const char* helper,
                                                        const char* relaunch_name,
                                                        const handover_commit_options* options) {
  return detail::Safely([&]() -> handover_status {
    detail::CommitSettings settings;
    if (update == nullptr || helper == nullptr || relaunch_name == nullptr ||
        !detail::ReadCommitOptions(options, &settings)) {
      return detail::Refuse();
    }
    return detail::Report(
        detail::Logged("handover_commit", helper,
                       detail::CommitUpdate(&update->state, helper, relaunch_name, settings)));
  });
}

// The settings by position: the timeout, every other one at its default.
extern "C" handover_status handover_commit(handover_update* update, const char* helper,
                                           const char* relaunch_name, unsigned timeout_ms) {
  handover_commit_options options = HANDOVER_COMMIT_OPTIONS_INIT;
  options.timeout_ms = timeout_ms;
  return handover_commit_with_options(update, helper, relaunch_name, &options);
}

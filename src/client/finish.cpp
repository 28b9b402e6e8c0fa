// Finishing an update at the application's next start: wait for the
// helper, read the outcome from the files' identities, and repair.
#include "client/finish.h"

#include <string>

#include "client/arguments.h"
#include "client/c_api.h"
#include "client/durable_file.h"
#include "client/journal.h"
#include "client/outcome.h"
#include "client/repair.h"
#include "contract/file_names.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

// How long finishing waits for a helper that still runs.
constexpr unsigned kHelperWaitMs = 60000;

}  // namespace

Result FinishUpdate(const std::string& app_dir, handover_outcome* outcome) {
  *outcome = HANDOVER_NOTHING_PENDING;
  const std::string journal_path = app_dir + kJournalName;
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
    handover_outcome decided = DecideOutcome(journal, &readable, &error);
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
  const std::string list = app_dir + kListName;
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
  const std::string helper_path = app_dir + kHelperName;
  const FileIdentity helper_file = FileIdentityOf(helper_path);
  if (helper_file.error != 0) return {HANDOVER_ERROR_IO, helper_file.error};
  if (!FileExists(app_dir + kScriptName) && !helper_file.is_directory &&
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

}  // namespace handover::client::detail

namespace detail = handover::client::detail;

extern "C" handover_status handover_finish(const char* app_dir, handover_outcome* outcome) {
  return detail::Safely([&]() -> handover_status {
    if (outcome == nullptr) return detail::Refuse();
    *outcome = HANDOVER_NOTHING_PENDING;
    const std::string dir = detail::NormalizedAppDir(app_dir);
    if (dir.empty()) return detail::Refuse();
    return detail::Report(detail::FinishUpdate(dir, outcome));
  });
}

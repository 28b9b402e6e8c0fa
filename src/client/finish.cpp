// Finishing an update at the application's next start: wait for the
// helper, read the outcome from the files' identities, and repair.
#include "client/finish.h"

#include <string>

#include "client/arguments.h"
#include "client/c_api.h"
#include "client/durable_file.h"
#include "client/journal.h"
#include "client/log.h"
#include "client/outcome.h"
#include "client/reason.h"
#include "client/repair.h"
#include "contract/file_names.h"
#include "contract/helper_report.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

// How long finishing waits for a helper that still runs.
constexpr unsigned kHelperWaitMs = 60000;

// The helper's report, line by line.
void LogReport(const HelperReport& report) {
  Log([&] { return "helper: " + std::to_string(report.records.size()) + " notes"; });
  for (const ReportRecord& record : report.records) {
    Log([&] {
      if (record.kind == ReportRecord::Kind::kWaited) {
        return "helper: waited " + std::to_string(record.value) + " ms for " + record.path + " (" +
               ReportStepName(record.step) + ")";
      }
      return "helper: " + std::string(ReportStepName(record.step)) + " failed for " + record.path +
             ", " + SystemErrorPart(static_cast<int>(record.value));
    });
  }
}

void LogOutcome(const std::string& app_dir, const Journal& journal) {
  Log([&] {
    return "finish " + app_dir + ": " +
           handover_outcome_text(static_cast<handover_outcome>(journal.outcome));
  });
  const Reason& reason = journal.reason;
  if (reason.step == HANDOVER_STEP_NONE) return;
  Log([&] {
    std::string line = std::string("finish reason: ") + handover_step_text(reason.step);
    if (!reason.target.empty()) line += " " + reason.target;
    if (reason.system_error != 0) line += ", " + SystemErrorPart(reason.system_error);
    return line;
  });
}

}  // namespace

Result FinishUpdate(const std::string& app_dir, handover_outcome* outcome) {
  *outcome = HANDOVER_NOTHING_PENDING;
  SetLastReason(Reason());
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
  // The helper's report is read with it, and the reason kept beside it.
  if (journal.outcome < 0) {
    bool readable = true;
    handover_outcome decided = DecideOutcome(app_dir, journal, &readable, &error);
    if (!readable) return {HANDOVER_ERROR_IO, error};
    HelperReport report;
    const bool reported = LoadReport(journal.report_path, &report);
    if (reported) LogReport(report);
    journal.outcome = decided;
    journal.reason = ReasonOf(decided, journal, reported ? &report : nullptr);
    Result recorded = WriteFileDurably(journal_path, JournalText(journal));
    if (recorded.status != HANDOVER_OK) {
      *outcome = decided;
      SetLastReason(journal.reason);
      LogOutcome(app_dir, journal);
      return recorded;
    }
  }
  *outcome = static_cast<handover_outcome>(journal.outcome);
  SetLastReason(journal.reason);
  LogOutcome(app_dir, journal);

  // The list goes whatever the outcome: a helper that could not delete it
  // must not find it again.
  bool repaired = true;
  const std::string list = app_dir + kListName;
  for (const std::string& path : {list + kTemporarySuffix, list}) {
    if (!RemoveIfPresent(path, &error)) repaired = false;
  }
  if (*outcome == HANDOVER_APPLIED) {
    repaired = CompleteUpdate(journal, &error) && repaired;
    // Once every new file is in place, and never before.
    repaired = repaired && RemoveMarkedFiles(journal, &error);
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
  // The report goes with the journal, just before it; the journal last, a
  // complete copy under the temporary name before it.
  if (!journal.report_path.empty() && !RemoveIfPresent(journal.report_path, &error)) {
    return {HANDOVER_ERROR_IO, error};
  }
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
    return detail::Report(
        detail::Logged("handover_finish", dir, detail::FinishUpdate(dir, outcome)));
  });
}

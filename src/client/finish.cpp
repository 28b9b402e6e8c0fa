// Finishing an update at the application's next start: wait for the
// helper (or end one that was never let run), read the outcome from the
// files' identities, repair, and report the outcome once.
#include "client/finish.h"

#include <string>
#include <vector>

#include "client/arguments.h"
#include "client/c_api.h"
#include "client/directories.h"
#include "client/directory_lock.h"
#include "client/durable_file.h"
#include "client/journal.h"
#include "client/journal_file.h"
#include "client/leftovers.h"
#include "client/log.h"
#include "client/outcome.h"
#include "client/process_identity.h"
#include "client/reason.h"
#include "client/repair.h"
#include "client/running_version.h"
#include "contract/file_names.h"
#include "contract/helper_report.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

// How long finishing waits for a helper that still runs: it ends the
// application, pauses a second, swaps and starts the application again.
constexpr unsigned kHelperWaitMs = 10000;

// Never acts while the helper runs. Its id alone could name a later
// process: the start time must match as well. A helper that was never let
// run (its starter died first) is ended: it would wait for ever.
Result SettleHelper(const Journal& journal) {
  if (journal.helper.pid == 0) return {};
  const ProcessHandle helper = OpenWaitableProcess(journal.helper.pid);
  bool ended = true;
  if (helper.open && ProcessStartTime(helper) == journal.helper.start) {
    EndNeverResumedProcess(helper);
    ended = WaitForProcess(helper, kHelperWaitMs);
  }
  CloseProcess(helper);
  if (!ended) return {HANDOVER_ERROR_BUSY, 0};
  return {};
}

// Nothing of the update was made: an update begun by a process that died
// before it staged anything.
bool NothingMade(const Journal& journal) {
  return journal.entries.empty() && journal.pending_targets.empty() &&
         journal.created_directories.empty() && journal.removals.empty() &&
         journal.helper_copy.empty() && journal.helper.pid == 0;
}

// The helper's report, line by line.
void LogReport(const HelperReport& report) {
  for (const ReportRecord& record : report.records) {
    const bool waited = record.kind == ReportRecord::Kind::kWaited;
    const int code = waited ? 0 : static_cast<int>(record.value);
    Log(waited ? Warning(0, HANDOVER_OK) : Warning(code), [&] {
      if (waited) {
        return "helper: waited " + std::to_string(record.value) + " ms for " + record.path + " (" +
               ReportStepName(record.step) + ")";
      }
      return "helper: " + std::string(ReportStepName(record.step)) + " failed for " + record.path +
             ", " + SystemErrorPart(code);
    });
  }
  Log([&] { return std::string("helper: ") + ReportResultName(report.result); });
}

void LogOutcome(const std::string& app_dir, const Journal& journal) {
  Log([&] {
    return "finish " + app_dir + ": " +
           handover_outcome_text(static_cast<handover_outcome>(journal.outcome));
  });
  const Reason& reason = journal.reason;
  if (reason.step == HANDOVER_STEP_NONE) return;
  Log(Warning(reason.system_error, HANDOVER_OK), [&] {
    std::string line = std::string("finish reason: ") + handover_step_text(reason.step);
    if (!reason.target.empty()) line += " " + reason.target;
    if (reason.system_error != 0) line += ", " + SystemErrorPart(reason.system_error);
    return line;
  });
}

void FlushUpdate(const std::string& app_dir, const Journal& journal) {
  FlushUpdateDirectories(app_dir, journal.entries, journal.removals, journal.created_directories);
}

// A damaged journal is kept under a name of its own, and a new one reports
// that, like any other outcome.
Result SetAside(const std::string& app_dir, handover_outcome* outcome) {
  Journal replacement;
  replacement.owner = OwnProcess();
  replacement.outcome = HANDOVER_DAMAGED_JOURNAL;
  replacement.repaired = true;
  Result moved = SetDamagedJournalAside(app_dir, replacement);
  if (moved.status != HANDOVER_OK) return moved;
  Result delivered = AppendRecord(app_dir, DeliveredRecord(replacement.owner), true);
  if (delivered.status == HANDOVER_OK) *outcome = HANDOVER_DAMAGED_JOURNAL;
  return delivered;
}

Result Replaced() {
  Log(Warning(0, HANDOVER_ERROR_VERSION_REPLACED), [] {
    return std::string(
        "finish: this process runs a version the update replaced; the outcome is "
        "kept for the version in place");
  });
  return {HANDOVER_ERROR_VERSION_REPLACED, 0};
}

// The repair towards the decided outcome. The list goes whatever the
// outcome: a helper that could not delete it must not find it again.
Result Repair(const std::string& app_dir, const Journal& journal,
              std::vector<Leftover>* leftovers) {
  int error = 0;
  bool repaired = true;
  const std::string list = app_dir + kListName;
  for (const std::string& path : {list + kTemporarySuffix, list}) {
    if (!RemoveIfPresent(path, &error)) repaired = false;
  }
  if (journal.outcome == HANDOVER_APPLIED) {
    repaired = CompleteUpdate(journal, &error, leftovers) && repaired;
    // Once every new file is in place, and never before.
    repaired = repaired && RemoveMarkedFiles(journal, &error, leftovers);
  } else {
    repaired = RestorePreviousFiles(journal, &error, leftovers) && repaired;
  }
  if (!repaired) return {HANDOVER_ERROR_IO, error};
  return {};
}

// Back to the old version, the new versions leave their targets first. One
// that can be neither renamed nor deleted (a program that runs, on a file
// system that refuses even the rename) would keep the update half done for
// good: then, while every new version is still there, the update is
// completed instead, recorded before anything else changes.
Result MoveNewVersionsAside(const std::string& app_dir, Journal* journal) {
  int error = 0;
  if (PutNewVersionsAside(*journal, &error) != Aside::kStuck || !EveryNewVersionThere(*journal)) {
    return {};
  }
  Log(Warning(error), [&] {
    return "finish " + app_dir + ": a new version cannot leave its target, " +
           SystemErrorPart(error) + "; the update is completed instead";
  });
  // The renames made so far on the disk before the record that rests on them.
  FlushUpdate(app_dir, *journal);
  Result recorded =
      AppendRecord(app_dir, ReasonRecord(Reason()) + OutcomeRecord(HANDOVER_APPLIED), true);
  if (recorded.status != HANDOVER_OK) return recorded;
  journal->outcome = HANDOVER_APPLIED;
  journal->reason = Reason();
  return {};
}

Result FinishLocked(const std::string& app_dir, handover_outcome* outcome) {
  LoadedJournal loaded;
  Result read = LoadJournal(app_dir, &loaded);
  if (read.status != HANDOVER_OK) return read;
  if (loaded.found == JournalFound::kNone) return {};
  if (loaded.found == JournalFound::kDamaged) return SetAside(app_dir, outcome);
  Journal& journal = loaded.journal;

  // Confirmed or taken out, or reported to a process that still runs (this
  // one, or another instance of the application): nothing to report; what
  // that update left is tried once more.
  if (journal.closed || (journal.delivered && StillRuns(journal.delivered_to))) {
    const std::vector<Leftover> remaining = RemoveUpdateLeftovers(app_dir, journal);
    if (journal.closed) return CloseJournal(app_dir, journal, remaining);
    Result recorded = RecordLeftovers(app_dir, journal, remaining);
    if (recorded.status == HANDOVER_OK && RunsReplacedVersion(journal)) return Replaced();
    return recorded;
  }

  if (journal.outcome < 0) {
    if (NothingMade(journal)) {
      return CloseJournal(app_dir, journal, RemoveUpdateLeftovers(app_dir, journal));
    }
    Result settled = SettleHelper(journal);
    if (settled.status != HANDOVER_OK) return settled;
    // The decision is kept in the journal, so that a run cut short and
    // started again repairs towards the same end and reports the same.
    bool readable = true;
    int error = 0;
    const handover_outcome decided = DecideOutcome(app_dir, journal, &readable, &error);
    if (!readable) return {HANDOVER_ERROR_IO, error};
    // The helper's report tells why; the reason is kept with the outcome.
    HelperReport report;
    const bool reported = LoadReport(journal.report_path, &report, &readable, &error);
    if (!readable) return {HANDOVER_ERROR_IO, error};
    if (reported) LogReport(report);
    const Reason reason = ReasonOf(decided, journal, reported ? &report : nullptr);
    // What the helper renamed and deleted is on the disk before the outcome
    // read from it is: a power cut must not leave an outcome over files it
    // does not describe.
    FlushUpdate(app_dir, journal);
    Result recorded = AppendRecord(app_dir, ReasonRecord(reason) + OutcomeRecord(decided), true);
    if (recorded.status != HANDOVER_OK) return recorded;
    journal.outcome = decided;
    journal.reason = reason;
  }
  if (!journal.repaired && journal.outcome == HANDOVER_RECOVERED) {
    Result moved = MoveNewVersionsAside(app_dir, &journal);
    if (moved.status != HANDOVER_OK) return moved;
  }
  // From here on the outcome is known, also when a step fails.
  *outcome = static_cast<handover_outcome>(journal.outcome);
  SetLastReason(journal.reason);
  LogOutcome(app_dir, journal);

  if (!journal.repaired) {
    std::vector<Leftover> leftovers;
    Result repaired = Repair(app_dir, journal, &leftovers);
    if (repaired.status != HANDOVER_OK) return repaired;
    Journal with_leftovers = journal;
    with_leftovers.leftovers.insert(with_leftovers.leftovers.end(), leftovers.begin(),
                                    leftovers.end());
    const std::vector<Leftover> remaining = RemoveUpdateLeftovers(app_dir, with_leftovers);
    // The repairs, removals and leftovers gone on the disk before the
    // record that says they are done.
    FlushUpdate(app_dir, journal);
    Result recorded = RecordLeftovers(app_dir, journal, remaining);
    if (recorded.status == HANDOVER_OK) recorded = AppendRecord(app_dir, RepairedRecord(), true);
    if (recorded.status != HANDOVER_OK) return recorded;
  } else if (journal.delivered) {
    // Reported to a process that ended without confirming: reported again,
    // as that process may have died before acting on it.
    RecordLeftovers(app_dir, journal, RemoveUpdateLeftovers(app_dir, journal));
  }
  // An instance of a version no longer in place takes nothing: the outcome
  // stays for a process of the version that is.
  if (RunsReplacedVersion(journal)) {
    *outcome = HANDOVER_NOTHING_PENDING;
    SetLastReason(Reason());
    return Replaced();
  }
  return AppendRecord(app_dir, DeliveredRecord(OwnProcess()), true);
}

}  // namespace

Result FinishUpdate(const std::string& app_dir, handover_outcome* outcome) {
  *outcome = HANDOVER_NOTHING_PENDING;
  SetLastReason(Reason());
  HeldFile lock;
  Result locked = TakeDirectoryLock(app_dir, kLockWaitMs, &lock);
  // A directory where no lock can be made (a missing one, one the
  // application may not write to) has no journal either: nothing to do.
  if (locked.status == HANDOVER_ERROR_IO && !JournalMayBeThere(app_dir)) {
    SetLastReason(Reason());
    return {};
  }
  if (locked.status != HANDOVER_OK) return locked;
  Result finished;
  try {
    finished = FinishLocked(app_dir, outcome);
  } catch (...) {
    ReleaseDirectoryLock(app_dir, &lock);
    throw;
  }
  ReleaseDirectoryLock(app_dir, &lock);
  return finished;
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

// Why an update did not apply, and the calls that tell it.
#include "client/reason.h"

#include <cstring>
#include <string>

#include "client/journal.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

thread_local Reason g_last_reason;

handover_step StepOf(ReportStep step) {
  switch (step) {
    case ReportStep::kList:
      return HANDOVER_STEP_LIST;
    case ReportStep::kBackup:
      return HANDOVER_STEP_BACKUP;
    case ReportStep::kSwap:
      return HANDOVER_STEP_SWAP;
    case ReportStep::kRestore:
      return HANDOVER_STEP_RESTORE;
    case ReportStep::kRemoveStaged:
      return HANDOVER_STEP_REMOVE_STAGED;
    case ReportStep::kRelaunch:
      return HANDOVER_STEP_RELAUNCH;
    case ReportStep::kDiscard:
      break;
  }
  return HANDOVER_STEP_NONE;
}

Reason ReasonOfRecord(const ReportRecord& record) {
  Reason reason;
  reason.step = StepOf(record.step);
  reason.system_error = static_cast<int>(record.value);
  reason.target = record.path;
  return reason;
}

// A relaunch that never worked is named whatever the outcome: the
// application, started by someone else, cannot see it for itself.
const ReportRecord* FailedRelaunch(const HelperReport* report) {
  if (report == nullptr) return nullptr;
  for (const ReportRecord& record : report->records) {
    if (record.kind == ReportRecord::Kind::kFailure && record.step == ReportStep::kRelaunch) {
      return &record;
    }
  }
  return nullptr;
}

}  // namespace

Reason ReasonOf(handover_outcome outcome, const Journal& journal, const HelperReport* report) {
  Reason reason;
  if (outcome == HANDOVER_NOTHING_PENDING || outcome == HANDOVER_DAMAGED_JOURNAL) return reason;
  if (const ReportRecord* relaunch = FailedRelaunch(report)) return ReasonOfRecord(*relaunch);
  if (outcome == HANDOVER_APPLIED) return reason;
  if (journal.helper.pid == 0) {
    reason.step = HANDOVER_STEP_COMMIT;
    return reason;
  }
  if (report == nullptr) {
    // A helper that rolled back has ended its work; one that left less
    // than that stopped on its way.
    if (outcome != HANDOVER_ROLLED_BACK) reason.step = HANDOVER_STEP_INTERRUPTED;
    return reason;
  }
  // A backup left after a complete update is no reason for anything else.
  for (const ReportRecord& record : report->records) {
    if (record.kind != ReportRecord::Kind::kFailure || record.step == ReportStep::kDiscard) {
      continue;
    }
    return ReasonOfRecord(record);
  }
  return reason;
}

void SetLastReason(const Reason& reason) { g_last_reason = reason; }

bool LoadReport(const std::string& path, HelperReport* report, bool* readable, int* error) {
  *readable = true;
  if (path.empty()) return false;
  const FileIdentity file = FileIdentityOf(path);
  if (file.error != 0) {
    *readable = false;
    *error = file.error;
    return false;
  }
  if (!file.exists || file.is_directory) return false;
  std::string text;
  if (!ReadWholeFile(path, &text, error)) {
    *readable = false;
    return false;
  }
  return ParseHelperReport(text, report);
}

}  // namespace handover::client::detail

namespace detail = handover::client::detail;

extern "C" handover_step handover_reason_step(void) { return detail::g_last_reason.step; }

extern "C" int handover_reason_system_error(void) { return detail::g_last_reason.system_error; }

// Leaves handover_last_system_error as it was: it tells of the call before.
extern "C" handover_status handover_reason_target(char* buffer, size_t size, size_t* needed) {
  const std::string& target = detail::g_last_reason.target;
  if (needed != nullptr) *needed = target.size() + 1;
  if (buffer == nullptr || size < target.size() + 1) return HANDOVER_ERROR_ARGUMENT;
  std::memcpy(buffer, target.c_str(), target.size() + 1);
  return HANDOVER_OK;
}

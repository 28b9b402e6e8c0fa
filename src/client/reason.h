// Why an update did not apply: what failed first, as the helper's report
// or the journal tells it, kept for the handover_reason_* calls.
#ifndef HANDOVER_CLIENT_REASON_H_
#define HANDOVER_CLIENT_REASON_H_

#include <string>

#include "contract/helper_report.h"
#include "handover/client.h"

namespace handover::client::detail {

struct Reason {
  handover_step step = HANDOVER_STEP_NONE;
  int system_error = 0;
  std::string target;  // UTF-8; empty when the failure was no one file's
};

struct Journal;

// The reason for `outcome`: from the helper's report (null when there is no
// whole one) and what the journal says of the hand-over.
Reason ReasonOf(handover_outcome outcome, const Journal& journal, const HelperReport* report);

// The reason the last handover_finish on this thread reported.
void SetLastReason(const Reason& reason);

// Reads the helper's report at `path`; false when there is no whole one.
// `readable` is false (with the system's `error`) when one is there but
// cannot be read: the reason must wait for a call that can.
bool LoadReport(const std::string& path, HelperReport* report, bool* readable, int* error);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_REASON_H_

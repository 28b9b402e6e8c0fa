// Processes named by their id and start time, which together name one
// process exactly, though ids are used again.
#ifndef HANDOVER_CLIENT_PROCESS_IDENTITY_H_
#define HANDOVER_CLIENT_PROCESS_IDENTITY_H_

#include "client/update_state.h"

namespace handover::client::detail {

// This process.
ProcessIdentity OwnProcess();

bool SameProcess(const ProcessIdentity& a, const ProcessIdentity& b);

// True while that process runs (this one always does).
bool StillRuns(const ProcessIdentity& process);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_PROCESS_IDENTITY_H_

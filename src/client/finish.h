// Finishing an update at the application's next start: wait for the
// helper (or end one that was never let run), read the outcome from the
// files' identities, repair, and report the outcome once.
#ifndef HANDOVER_CLIENT_FINISH_H_
#define HANDOVER_CLIENT_FINISH_H_

#include <string>

#include "client/update_state.h"
#include "handover/client.h"

namespace handover::client::detail {

// Sets `outcome` (also when a later step fails). Holds the directory's lock
// throughout: BUSY, touching nothing, while another process keeps it for
// longer than kLockWaitMs.
Result FinishUpdate(const std::string& app_dir, handover_outcome* outcome);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_FINISH_H_

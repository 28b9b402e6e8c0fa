// Finishing an update at the application's next start: wait for the
// helper, read the outcome from the files' identities, and repair.
#ifndef HANDOVER_CLIENT_FINISH_H_
#define HANDOVER_CLIENT_FINISH_H_

#include <string>

#include "client/update_state.h"
#include "handover/client.h"

namespace handover::client::detail {

// Sets `outcome` (also when a later step fails); the journal goes last,
// once everything else is repaired.
Result FinishUpdate(const std::string& app_dir, handover_outcome* outcome);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_FINISH_H_

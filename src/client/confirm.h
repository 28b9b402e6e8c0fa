// Confirming the outcome that finishing reported to this process.
#ifndef HANDOVER_CLIENT_CONFIRM_H_
#define HANDOVER_CLIENT_CONFIRM_H_

#include <string>

#include "client/update_state.h"

namespace handover::client::detail {

// Removes the record of the outcome reported to this process (the journal,
// or, while leftovers remain, closes it); anything else is left as it is.
Result ConfirmOutcome(const std::string& app_dir);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_CONFIRM_H_

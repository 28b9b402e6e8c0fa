// Handing the update over: the journal, the list, the helper, the wait.
#ifndef HANDOVER_CLIENT_COMMIT_H_
#define HANDOVER_CLIENT_COMMIT_H_

#include <string>

#include "client/commit_options.h"
#include "client/update_state.h"

namespace handover::client::detail {

// Returns only when the hand-over failed; everything of a commit that could
// not start the helper is taken out again, the staging too.
Result CommitUpdate(UpdateState* update, const std::string& helper,
                    const std::string& relaunch_name, const CommitSettings& settings);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_COMMIT_H_

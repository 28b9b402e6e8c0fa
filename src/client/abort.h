// Taking an update's staging out again.
#ifndef HANDOVER_CLIENT_ABORT_H_
#define HANDOVER_CLIENT_ABORT_H_

#include <string>
#include <vector>

#include "client/update_state.h"

namespace handover::client::detail {

// Removes the staged files and created directories that are still this
// update's; false when one could not be removed.
bool UndoStaging(const std::vector<StagedEntry>& entries,
                 const std::vector<std::string>& created_directories, int* error);

// Undoes the staging of an update not handed over, and then its journal.
void AbortUpdate(const UpdateState& update);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_ABORT_H_

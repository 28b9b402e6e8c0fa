// Taking an update's staging out again, and letting the directory go.
#ifndef HANDOVER_CLIENT_ABORT_H_
#define HANDOVER_CLIENT_ABORT_H_

#include <string>
#include <vector>

#include "client/update_state.h"

namespace handover::client::detail {

// Removes the staged files and created directories that are still this
// update's, and the staged files of its failed stages that stayed; false
// when one could not be removed.
bool UndoStaging(const UpdateState& update, int* error);

// Takes out an update that was not handed over: its staging, then its
// journal (closed instead while leftovers of an earlier update remain; kept
// when a staged file stays, for finishing to take out). Always lets the
// directory's lock go.
void AbortUpdate(UpdateState* update);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_ABORT_H_

// Starting an update: the directory's lock, and a journal of its own.
#ifndef HANDOVER_CLIENT_BEGIN_H_
#define HANDOVER_CLIENT_BEGIN_H_

#include "client/update_state.h"

namespace handover::client::detail {

// Takes the lock of `update->app_dir` (which ends in a separator) and
// writes the new update's journal. BUSY while another process holds the
// lock, or an earlier update is unfinished (its outcome not reported to a
// process that still runs): call handover_finish. The record of an outcome
// that was reported goes (begin confirms it), and what that update left is
// removed, or carried into the new journal.
Result BeginUpdate(UpdateState* update);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_BEGIN_H_

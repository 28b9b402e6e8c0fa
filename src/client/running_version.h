// Whether this process runs the version that an update left in place: an
// outcome is reported only to a process that does.
#ifndef HANDOVER_CLIENT_RUNNING_VERSION_H_
#define HANDOVER_CLIENT_RUNNING_VERSION_H_

#include "client/journal.h"

namespace handover::client::detail {

// True when this process runs a file of the update that `journal`'s
// outcome did not leave at its target: a previous file after APPLIED (an
// instance started before the swap), a staged one after any other outcome.
// Compared by the files' identities, never by name: the name of the
// executable may hold another version by now. False when the running file
// cannot be learned, or is none of the update's.
bool RunsReplacedVersion(const Journal& journal);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_RUNNING_VERSION_H_

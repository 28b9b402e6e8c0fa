// The two repairs of finishing: on to the new version, or back to the old.
// Each touches only files whose identity is the update's.
#ifndef HANDOVER_CLIENT_REPAIR_H_
#define HANDOVER_CLIENT_REPAIR_H_

#include "client/journal.h"

namespace handover::client::detail {

// Completes the update: every staged file into place (a swap the helper
// did not get to), then the backups that the helper left are deleted.
bool CompleteUpdate(const Journal& journal, int* error);

// Puts every previous file back and takes out what the update added. A
// staged file whose previous file is gone stays: nothing is deleted that
// cannot be replaced.
bool RestorePreviousFiles(const Journal& journal, int* error);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_REPAIR_H_

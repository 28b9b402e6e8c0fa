// The two repairs of finishing: on to the new version, or back to the old.
// Each touches only files whose identity is the update's.
#ifndef HANDOVER_CLIENT_REPAIR_H_
#define HANDOVER_CLIENT_REPAIR_H_

#include <vector>

#include "client/journal.h"

namespace handover::client::detail {

// Both put every target in its place; what has no place any more but
// cannot be removed yet (another program holds it) is added to `leftovers`
// and does not count as a failure.

// Completes the update: every staged file into place (a swap the helper
// did not get to), then the backups that the helper left are deleted.
bool CompleteUpdate(const Journal& journal, int* error, std::vector<Leftover>* leftovers);

// Puts every previous file back and takes out what the update added. A
// staged file whose previous file is gone stays: nothing is deleted that
// cannot be replaced.
bool RestorePreviousFiles(const Journal& journal, int* error, std::vector<Leftover>* leftovers);

// Removes the files marked for removal that are still the very files that
// were marked; after the update is applied, and only then.
bool RemoveMarkedFiles(const Journal& journal, int* error, std::vector<Leftover>* leftovers);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_REPAIR_H_

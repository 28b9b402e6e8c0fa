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

// The first step back to the old version, before anything is deleted:
// every new version at a target whose previous file is still there leaves
// the target's name. A program that runs can be renamed but not deleted
// (Windows), so each goes back to its staged name, and is deleted only
// where that name is taken; RestorePreviousFiles then deletes it or leaves
// it for later. Renames alone keep every new version, so that the update
// can still be completed instead: kStuck when one of them could be neither
// renamed nor deleted and no new version was deleted (`error` then holds
// the system's error), kDone otherwise, failures included (counted by the
// repair that follows).
enum class Aside { kDone, kStuck };
Aside PutNewVersionsAside(const Journal& journal, int* error);

// Puts every previous file back and takes out what the update added. A
// staged file whose previous file is gone stays: nothing is deleted that
// cannot be replaced.
bool RestorePreviousFiles(const Journal& journal, int* error, std::vector<Leftover>* leftovers);

// Removes the files marked for removal that are still the very files that
// were marked; after the update is applied, and only then.
bool RemoveMarkedFiles(const Journal& journal, int* error, std::vector<Leftover>* leftovers);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_REPAIR_H_

// What an update leaves beside the files once its helper is gone, and that
// no longer matters to the outcome: the helper's copy, its script, and the
// files that could not be removed when they should have been. None of them
// keeps a finish from reporting or a begin from working.
#ifndef HANDOVER_CLIENT_LEFTOVERS_H_
#define HANDOVER_CLIENT_LEFTOVERS_H_

#include <string>
#include <vector>

#include "client/journal.h"
#include "client/update_state.h"

namespace handover::client::detail {

// Removes each leftover while it is still that very file (one that is not
// is someone else's, and is dropped from the list); returns those that
// cannot be removed yet.
std::vector<Leftover> RemoveLeftovers(const std::vector<Leftover>& leftovers);

// Everything the journal's update left that its helper (gone by now) no
// longer needs: its leftovers, the helper's copy, and "killme.bat" when the
// update had a helper. Returns what stays, to be tried again later.
std::vector<Leftover> RemoveUpdateLeftovers(const std::string& app_dir, const Journal& journal);

// Appends a record for each of `now` that the journal does not have yet.
Result RecordLeftovers(const std::string& app_dir, const Journal& journal,
                       const std::vector<Leftover>& now);

// Ends the journal of an update that is over: removed when nothing is left,
// else closed with the leftovers recorded, for later calls to remove.
Result CloseJournal(const std::string& app_dir, const Journal& journal,
                    const std::vector<Leftover>& remaining);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_LEFTOVERS_H_

// The paths a journal names, checked against the directory it was found in.
#ifndef HANDOVER_CLIENT_JOURNAL_PATHS_H_
#define HANDOVER_CLIENT_JOURNAL_PATHS_H_

#include <string>

#include "client/journal.h"

namespace handover::client::detail {

// `confined` is true when every path of `journal` lies in `app_dir`, as
// the system resolves both, reached through no link and no "..", and is
// what its record may name: the helper's copy, the report and a damaged
// journal by the library's own names, a leftover of the library's own
// names or marked by the update that was applied. A journal that names
// anything else was not written by this library for this directory (or was
// written over): it is damaged, and finishing touches nothing it names. IO
// when a directory on the way cannot be looked at.
Result CheckJournalPaths(const Journal& journal, const std::string& app_dir, bool* confined);

// True for a leftover under a name of the library's or the helper's own in
// `app_dir`: a helper copy of any update, the report, a staged or backup
// file. Any other leftover (a marked file) belongs to the update that marked
// it, and to no later journal.
bool IsOwnLeftoverName(const std::string& app_dir, const std::string& path);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_JOURNAL_PATHS_H_

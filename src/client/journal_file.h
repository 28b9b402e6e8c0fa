// The journal on the disk: found and read, written new, appended to, set
// aside when damaged, removed. It is under one of its two names at every
// instant: "~handover.journal", or, while it is written whole, the
// temporary name beside it, which is then renamed over the journal.
#ifndef HANDOVER_CLIENT_JOURNAL_FILE_H_
#define HANDOVER_CLIENT_JOURNAL_FILE_H_

#include <string>

#include "client/journal.h"
#include "client/update_state.h"

namespace handover::client::detail {

enum class JournalFound { kNone, kRead, kDamaged };

struct LoadedJournal {
  JournalFound found = JournalFound::kNone;
  Journal journal;
};

// Finds the journal of `app_dir` and reads it. The journal's own name wins;
// a temporary copy beside it is a rewrite that never ended, and goes. A
// temporary copy alone is the journal when it reads (it is renamed into
// place), and else goes: it never was one. A journal of the version before,
// or one whose last record was cut short, is written whole again at once,
// so that records can be appended. IO when a file cannot be read.
Result LoadJournal(const std::string& app_dir, LoadedJournal* loaded);

// True when there is a journal (or a copy under its temporary name) in
// `app_dir`, or one may be there (it cannot be looked at).
bool JournalMayBeThere(const std::string& app_dir);

// Writes `journal` whole, as a new file under the temporary name, flushed,
// and renamed over the journal in one step.
Result WriteJournal(const std::string& app_dir, const Journal& journal);

// Appends one record (a line of journal.h); `flush` writes it to the disk.
Result AppendRecord(const std::string& app_dir, const std::string& line, bool flush);

// Moves a damaged journal to "~handover.journal.damaged-<n>" (the first n
// free), where it is kept, and puts `replacement` in its place;
// `replacement.damaged` is set to the name it was moved to.
Result SetDamagedJournalAside(const std::string& app_dir, Journal replacement);

// Removes the journal, and a copy under the temporary name.
bool RemoveJournal(const std::string& app_dir, int* error);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_JOURNAL_FILE_H_

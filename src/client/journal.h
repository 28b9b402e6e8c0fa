// The journal "~handover.journal": what the library has done to the
// application's directory, so that finishing can decide the outcome from
// the files alone and take the update out again.
#ifndef HANDOVER_CLIENT_JOURNAL_H_
#define HANDOVER_CLIENT_JOURNAL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "client/update_state.h"
#include "os/os.h"

namespace handover::client::detail {

struct Journal {
  std::int32_t helper_pid = 0;
  std::uint64_t helper_start = 0;
  FileIdentity helper_copy;          // the handover.exe the library put there
  bool helper_copy_pending = false;  // handover.exe is being copied there
  int outcome = -1;                  // once finishing has decided
  std::vector<StagedEntry> entries;
  std::vector<std::string> created_directories;
  // A target being staged: its staged file may be there, unrecorded.
  std::string pending_target;
};

// The journal of an update still being staged (no helper yet), with the
// target being staged and the directories about to be made.
Journal StagingJournal(const UpdateState& update, const std::string& pending_target,
                       const std::vector<std::string>& pending_directories);

std::string JournalText(const Journal& journal);
// False for a text that is not a whole journal.
bool ParseJournal(const std::string& text, Journal* journal);

// Reads the journal at `path`, or a complete one still under its temporary
// name. `found` is false when there is none; false when one is there but
// cannot be read.
bool LoadJournal(const std::string& path, Journal* journal, bool* found, int* error);
// Removes the journal, and a copy under the temporary name.
bool RemoveJournal(const std::string& app_dir, int* error);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_JOURNAL_H_

// The client library's inside: an update being staged, its journal, and the
// steps that begin, stage, commit and finish it. Plain functions over these
// records; the C interface (client_api.cpp) only checks and converts.
#ifndef HANDOVER_CLIENT_UPDATE_STATE_H_
#define HANDOVER_CLIENT_UPDATE_STATE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "handover/client.h"
#include "os/os.h"

namespace handover::client_lib {

// The names the library and the helper use in the application's directory.
constexpr char kJournalName[] = "~handover.journal";
constexpr char kListName[] = "~finished.file";
constexpr char kHelperName[] = "handover.exe";
constexpr char kScriptName[] = "killme.bat";
// Appended to a file written under a temporary name first.
constexpr char kTemporarySuffix[] = ".~tmp";

// One staged target: the identities of the file it had and of its new
// version. A rename keeps both, so they tell later where each file went.
struct StagedEntry {
  std::string target;
  FileIdentity old_file;  // exists == false: the target is new
  FileIdentity staged;
};

// A status with the system's error code behind it.
struct Result {
  handover_status status = HANDOVER_OK;
  int system_error = 0;
};

struct UpdateState {
  std::string app_dir;  // ends in a separator
  std::vector<StagedEntry> entries;
  std::vector<std::string> created_directories;  // outer ones first
  bool handed_over = false;                      // the staging is no longer ours to undo
};

// What the journal holds: enough to decide the outcome from the files
// alone and to take the update out again.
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

// Paths and names.
std::string JoinAppDir(const std::string& app_dir, const char* name);
std::string StagedPath(const std::string& target);
std::string BackupPath(const std::string& target);
// The directory `app_dir` with one separator at the end; empty when it is
// no absolute path.
std::string NormalizedAppDir(const char* app_dir);

// Writes `data` under `path` + kTemporarySuffix, flushes it, and renames it
// to `path` (replacing an older `path`): a reader finds all or nothing.
Result WriteFileDurably(const std::string& path, const std::string& data);

std::string JournalText(const Journal& journal);
// False for a text that is not a whole journal.
bool ParseJournal(const std::string& text, Journal* journal);

// The text of "~finished.file": file entries in staging order, then the
// created directories numbered so that inner ones are removed first; in
// the ANSI code page when every line converts exactly, else UTF-8 with a
// byte-order mark.
std::string UpdateListText(const std::vector<StagedEntry>& entries,
                           const std::vector<std::string>& created_directories);

Result BeginUpdate(const std::string& app_dir);
Result StageEntry(UpdateState* update, const std::string& target, const std::string* source,
                  const void* data, std::size_t size);
Result CommitUpdate(UpdateState* update, const std::string& helper,
                    const std::string& relaunch_name, unsigned timeout_ms);
// Removes the staged files and created directories that are still this
// update's; false when one could not be removed.
bool UndoStaging(const std::vector<StagedEntry>& entries,
                 const std::vector<std::string>& created_directories, int* error);
// Deletes the file if it is there; an entry that cannot be examined counts
// as there.
bool RemoveIfPresent(const std::string& path, int* error);
// True when the text holds a double quote or a control character, which a
// quoted argument of the helper's command line cannot carry.
bool HoldsQuoteOrControl(const std::string& text);
// Removes the journal, and a copy under the temporary name.
bool RemoveJournal(const std::string& app_dir, int* error);
Result FinishUpdate(const std::string& app_dir, handover_outcome* outcome);

}  // namespace handover::client_lib

#endif  // HANDOVER_CLIENT_UPDATE_STATE_H_

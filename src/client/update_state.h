// The records of an update being staged, shared by the steps that begin,
// stage, commit, abort and finish it.
#ifndef HANDOVER_CLIENT_UPDATE_STATE_H_
#define HANDOVER_CLIENT_UPDATE_STATE_H_

#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "handover/client.h"
#include "os/os.h"

namespace handover::client::detail {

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

// A process named exactly: its id, and when it started.
struct ProcessIdentity {
  std::int32_t pid = 0;
  std::uint64_t start = 0;
};

// A file that an earlier step left and could not remove yet: removed later
// while it is still that very file.
struct Leftover {
  std::string path;
  FileIdentity file;
};

// A file the new version no longer has, marked for removal once the update
// is applied, with its identity: only that very file goes.
struct MarkedRemoval {
  std::string target;
  FileIdentity file;
};

struct UpdateState {
  std::string app_dir;  // ends in a separator
  HeldFile lock;        // the directory's lock, held from begin to abort
  std::uint64_t update_id = 0;
  std::string helper_copy;             // where the helper is copied to
  std::vector<std::string> own_files;  // their keys: never staged over
  std::vector<StagedEntry> entries;
  // The entries' targets as compared, and the ids of their previous and
  // staged files: the same target twice, under any spelling, is refused.
  std::unordered_set<std::string> target_keys;
  std::set<std::pair<std::uint64_t, std::uint64_t>> file_ids;
  std::vector<std::string> created_directories;  // outer ones first
  // Staged files of failed stages that could not be taken out (pending in
  // the journal, so finishing removes them after a crash).
  std::vector<std::string> unremoved;
  std::vector<Leftover> leftovers;  // carried from earlier updates
  std::vector<MarkedRemoval> removals;
  bool handed_over = false;  // the staging is no longer ours to undo
  // Told how far the staging of each file has got; may cancel it.
  handover_progress_function progress = nullptr;
  void* progress_context = nullptr;
};

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_UPDATE_STATE_H_

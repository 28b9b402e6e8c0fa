// The records of an update being staged, shared by the steps that begin,
// stage, commit, abort and finish it.
#ifndef HANDOVER_CLIENT_UPDATE_STATE_H_
#define HANDOVER_CLIENT_UPDATE_STATE_H_

#include <string>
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

struct UpdateState {
  std::string app_dir;  // ends in a separator
  std::vector<StagedEntry> entries;
  std::vector<std::string> created_directories;  // outer ones first
  bool handed_over = false;                      // the staging is no longer ours to undo
};

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_UPDATE_STATE_H_

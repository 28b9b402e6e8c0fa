#include "client/running_version.h"

#include "os/os.h"

namespace handover::client::detail {
namespace {

// Asked as the library is loaded, before an update can rename the file:
// Windows learns it from the executable's name, and keeps the answer.
[[maybe_unused]] const FileIdentity g_running_at_load = RunningExecutableIdentity();

}  // namespace

bool RunsReplacedVersion(const Journal& journal) {
  const FileIdentity running = RunningExecutableIdentity();
  if (!running.exists || running.error != 0) return false;
  const bool applied = journal.outcome == HANDOVER_APPLIED;
  for (const StagedEntry& entry : journal.entries) {
    if (SameFile(running, entry.old_file)) return applied;
    if (SameFile(running, entry.staged)) return !applied;
  }
  return false;
}

}  // namespace handover::client::detail

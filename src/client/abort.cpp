// Taking an update's staging out again.
#include "client/abort.h"

#include <string>
#include <vector>

#include "client/c_api.h"
#include "client/directories.h"
#include "client/journal.h"
#include "contract/file_names.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover::client::detail {

bool UndoStaging(const std::vector<StagedEntry>& entries,
                 const std::vector<std::string>& created_directories, int* error) {
  bool ok = true;
  for (const StagedEntry& entry : entries) {
    const std::string staged = StagedFileName(entry.target);
    if (SameFile(FileIdentityOf(staged), entry.staged) && !RemoveFile(staged)) {
      *error = LastSystemError();
      ok = false;
    }
  }
  RemoveCreatedDirectories(created_directories);
  return ok;
}

void AbortUpdate(const UpdateState& update) {
  if (update.handed_over) return;
  // The journal goes only when everything else went: else finishing
  // takes out the rest at the next start.
  int ignored = 0;
  if (UndoStaging(update.entries, update.created_directories, &ignored)) {
    RemoveJournal(update.app_dir, &ignored);
  }
}

}  // namespace handover::client::detail

extern "C" void handover_abort(handover_update* update) {
  try {
    if (update == nullptr) return;
    handover::client::detail::AbortUpdate(update->state);
    delete update;
  } catch (...) {
    delete update;
  }
}

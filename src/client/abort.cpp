// Taking an update's staging out again.
#include "client/abort.h"

#include <string>
#include <vector>

#include "client/c_api.h"
#include "client/directories.h"
#include "client/journal.h"
#include "client/log.h"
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
  int error = 0;
  if (UndoStaging(update.entries, update.created_directories, &error)) {
    RemoveJournal(update.app_dir, &error);
  }
  Log([&] {
    return error == 0 ? std::string("abort: the staging is undone")
                      : "abort: the staging is left for handover_finish, " + SystemErrorPart(error);
  });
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

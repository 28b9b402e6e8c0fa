// Taking an update's staging out again, and letting the directory go.
#include "client/abort.h"

#include <string>
#include <vector>

#include "client/c_api.h"
#include "client/directories.h"
#include "client/directory_lock.h"
#include "client/durable_file.h"
#include "client/journal.h"
#include "client/leftovers.h"
#include "client/log.h"
#include "contract/file_names.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover::client::detail {

bool UndoStaging(const UpdateState& update, int* error) {
  bool ok = true;
  for (const StagedEntry& entry : update.entries) {
    const std::string staged = StagedFileName(entry.target);
    if (SameFile(FileIdentityOf(staged), entry.staged) && !RemoveFile(staged)) {
      *error = LastSystemError();
      ok = false;
    }
  }
  for (const std::string& staged : update.unremoved) ok = RemoveIfPresent(staged, error) && ok;
  RemoveCreatedDirectories(update.created_directories);
  return ok;
}

void AbortUpdate(UpdateState* update) {
  if (!update->handed_over) {
    // The journal goes only when everything else went: else finishing
    // takes out the rest at the next start.
    int error = 0;
    const bool undone = UndoStaging(*update, &error);
    if (undone) {
      Journal journal;
      journal.leftovers = update->leftovers;
      CloseJournal(update->app_dir, journal, RemoveLeftovers(update->leftovers));
    }
    update->handed_over = true;
    Log(undone ? LogDetail() : Warning(error), [&] {
      return undone ? std::string("abort: the staging is undone")
                    : "abort: the staging is left for handover_finish, " + SystemErrorPart(error);
    });
  }
  ReleaseDirectoryLock(update->app_dir, &update->lock);
}

}  // namespace handover::client::detail

extern "C" void handover_abort(handover_update* update) {
  if (update == nullptr) return;
  try {
    handover::client::detail::AbortUpdate(&update->state);
  } catch (...) {
    // Running out of memory here leaves the journal for finishing.
    handover::client::detail::ReleaseDirectoryLock(update->state.app_dir, &update->state.lock);
  }
  delete update;
}

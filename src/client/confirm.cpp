// handover_confirm: the outcome reported to this process has been acted
// on, and its record goes.
#include "client/confirm.h"

#include <string>

#include "client/arguments.h"
#include "client/c_api.h"
#include "client/directory_lock.h"
#include "client/journal_file.h"
#include "client/leftovers.h"
#include "client/process_identity.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

Result ConfirmLocked(const std::string& app_dir) {
  LoadedJournal loaded;
  Result read = LoadJournal(app_dir, &loaded);
  if (read.status != HANDOVER_OK || loaded.found != JournalFound::kRead) return read;
  const Journal& journal = loaded.journal;
  // Only what this very process was told; anything else is left as it is.
  const bool told_here = journal.delivered && SameProcess(journal.delivered_to, OwnProcess());
  if (!told_here && !journal.closed) return {};
  return CloseJournal(app_dir, journal, RemoveUpdateLeftovers(app_dir, journal));
}

}  // namespace

Result ConfirmOutcome(const std::string& app_dir) {
  HeldFile lock;
  Result locked = TakeDirectoryLock(app_dir, kLockWaitMs, &lock);
  // A directory where no lock can be made (a missing one, one the
  // application may not write to) has no journal either: nothing to do.
  if (locked.status == HANDOVER_ERROR_IO && !JournalMayBeThere(app_dir)) return {};
  if (locked.status != HANDOVER_OK) return locked;
  Result confirmed;
  try {
    confirmed = ConfirmLocked(app_dir);
  } catch (...) {
    ReleaseDirectoryLock(app_dir, &lock);
    throw;
  }
  ReleaseDirectoryLock(app_dir, &lock);
  return confirmed;
}

}  // namespace handover::client::detail

namespace detail = handover::client::detail;

extern "C" handover_status handover_confirm(const char* app_dir) {
  return detail::Safely([&]() -> handover_status {
    const std::string dir = detail::NormalizedAppDir(app_dir);
    if (dir.empty()) return detail::Refuse();
    return detail::Report(detail::ConfirmOutcome(dir));
  });
}

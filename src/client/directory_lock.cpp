// The lock of an application's directory.
#include "client/directory_lock.h"

#include <string>

#include "client/own_files.h"
#include "client/reason.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

constexpr unsigned kPollMs = 50;

}  // namespace

Result TakeDirectoryLock(const std::string& app_dir, unsigned wait_ms, HeldFile* lock) {
  for (unsigned waited = 0;; waited += kPollMs) {
    bool busy = false;
    int error = 0;
    *lock = TakeLockFile(app_dir + kLockName, &busy, &error);
    if (lock->open) return {};
    if (!busy) {
      // Named, so that the user can be told which file is in the way.
      SetLastReason({HANDOVER_STEP_LOCK, error, app_dir + kLockName});
      return {HANDOVER_ERROR_IO, error};
    }
    if (waited >= wait_ms) return {HANDOVER_ERROR_BUSY, 0};
    PauseMilliseconds(kPollMs);
  }
}

void ReleaseDirectoryLock(const std::string& app_dir, HeldFile* lock) {
  if (!lock->open) return;
  ReleaseLockFile(*lock, app_dir + kLockName);
  *lock = HeldFile();
}

}  // namespace handover::client::detail

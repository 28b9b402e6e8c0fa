// The lock of an application's directory ("~handover.lock"): one update
// being begun, staged and committed, or one finish or confirm, at a time.
// The system lets it go when its process ends, however it ends.
#ifndef HANDOVER_CLIENT_DIRECTORY_LOCK_H_
#define HANDOVER_CLIENT_DIRECTORY_LOCK_H_

#include <string>

#include "client/update_state.h"
#include "os/os.h"

namespace handover::client::detail {

// How long finishing and confirming wait for another holder.
inline constexpr unsigned kLockWaitMs = 5000;

// Takes the lock of `app_dir`, waiting up to `wait_ms` for another holder
// to let it go: BUSY after that, IO when it cannot be made.
Result TakeDirectoryLock(const std::string& app_dir, unsigned wait_ms, HeldFile* lock);

// Lets it go (nothing when it is not held).
void ReleaseDirectoryLock(const std::string& app_dir, HeldFile* lock);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_DIRECTORY_LOCK_H_

// Starting an update: the directory's lock, and a journal of its own.
#include "client/begin.h"

#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "client/arguments.h"
#include "client/c_api.h"
#include "client/directory_lock.h"
#include "client/journal.h"
#include "client/journal_file.h"
#include "client/journal_paths.h"
#include "client/leftovers.h"
#include "client/log.h"
#include "client/own_files.h"
#include "client/process_identity.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

// An id no earlier update of this directory is likely to have had: random
// bits, mixed with this process's identity in case there are none.
std::uint64_t NewUpdateId(const ProcessIdentity& own) {
  static std::uint64_t counter = 0;
  std::uint64_t id = 0xcbf29ce484222325ull;
  for (std::uint64_t part : {static_cast<std::uint64_t>(own.pid), own.start, ++counter}) {
    id = (id ^ part) * 0x100000001b3ull;
  }
  try {
    std::random_device random;
    id ^= (static_cast<std::uint64_t>(random()) << 32) ^ random();
  } catch (...) {
    // Without a source of random bits the identity alone is unique enough.
  }
  return id;
}

// Whether a journal found at begin belongs to an update that is over: its
// outcome was reported to a process that still runs (begin then counts as
// its confirmation), it was confirmed, or nothing was ever staged.
bool Over(const Journal& journal) {
  if (journal.closed) return true;
  if (journal.delivered) return StillRuns(journal.delivered_to);
  return journal.outcome < 0 && journal.entries.empty() && journal.pending_targets.empty() &&
         journal.created_directories.empty() && journal.removals.empty() &&
         journal.helper_copy.empty() && journal.helper.pid == 0;
}

// What the new update's journal takes over of the leftovers still there:
// the files of the library's own names. A marked file still held open is
// the earlier update's target, no file of the new one, and stays.
std::vector<Leftover> Carried(const std::string& dir, const std::vector<Leftover>& leftovers) {
  std::vector<Leftover> carried;
  for (const Leftover& leftover : leftovers) {
    if (IsOwnLeftoverName(dir, leftover.path)) {
      carried.push_back(leftover);
      continue;
    }
    Log(Warning(0, HANDOVER_OK), [&] {
      return "begin " + leftover.path + ": marked for removal by an earlier update, still held; " +
             "it stays";
    });
  }
  return carried;
}

Result BeginLocked(UpdateState* update) {
  const std::string& dir = update->app_dir;
  LoadedJournal loaded;
  Result read = LoadJournal(dir, &loaded);
  if (read.status != HANDOVER_OK) return read;
  if (loaded.found == JournalFound::kDamaged) return {HANDOVER_ERROR_BUSY, 0};
  std::vector<Leftover> carried;
  if (loaded.found == JournalFound::kRead) {
    if (!Over(loaded.journal)) return {HANDOVER_ERROR_BUSY, 0};
    carried = Carried(dir, RemoveUpdateLeftovers(dir, loaded.journal));
  }
  Journal journal;
  journal.owner = OwnProcess();
  journal.update_id = NewUpdateId(journal.owner);
  journal.leftovers = carried;
  Result written = WriteJournal(dir, journal);
  if (written.status != HANDOVER_OK) return written;
  update->update_id = journal.update_id;
  update->helper_copy = dir + HelperCopyName(journal.update_id);
  update->own_files = OwnFileKeys(dir, update->helper_copy);
  update->leftovers = carried;
  return {};
}

}  // namespace

Result BeginUpdate(UpdateState* update) {
  const std::string& dir = update->app_dir;
  FileIdentity directory = FileIdentityOf(dir);
  if (directory.error != 0) return {HANDOVER_ERROR_IO, directory.error};
  if (!directory.exists || !directory.is_directory) {
    return {HANDOVER_ERROR_IO, InvalidNameErrorCode()};
  }
  Result locked = TakeDirectoryLock(dir, 0, &update->lock);
  if (locked.status != HANDOVER_OK) return locked;
  Result begun = BeginLocked(update);
  if (begun.status != HANDOVER_OK) ReleaseDirectoryLock(dir, &update->lock);
  return begun;
}

}  // namespace handover::client::detail

namespace detail = handover::client::detail;

extern "C" handover_status handover_begin(const char* app_dir, handover_update** update) {
  return detail::Safely([&]() -> handover_status {
    if (update == nullptr) return detail::Refuse();
    *update = nullptr;
    const std::string dir = detail::NormalizedAppDir(app_dir);
    if (dir.empty()) return detail::Refuse();
    std::unique_ptr<handover_update> made(new (std::nothrow) handover_update);
    if (made == nullptr) return detail::Report({HANDOVER_ERROR_IO, 0});
    made->state.app_dir = dir;
    detail::Result begun;
    try {
      begun = detail::BeginUpdate(&made->state);
    } catch (...) {
      detail::ReleaseDirectoryLock(dir, &made->state.lock);
      throw;
    }
    if (begun.status != HANDOVER_OK) {
      return detail::Report(detail::Logged("handover_begin", dir, begun));
    }
    detail::Log([&] { return "begin " + dir; });
    *update = made.release();
    return detail::Report({});
  });
}

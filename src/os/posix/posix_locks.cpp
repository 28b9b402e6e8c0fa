// POSIX stand-ins for the Windows locks: files held against other openers,
// and the lock files that die with their process.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/posix/posix_backend.h"

namespace handover {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

HeldFile PosixHoldFile(const std::string& path, int* error) {
  HeldFile file;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = errno;
    return file;
  }
  struct stat held;
  struct stat named;
  // Never waits: a run that finds the file locked acts as if it could not
  // open it. No reader takes this lock, only another run. (An exclusive
  // byte-range lock would need the file open for writing, which a
  // read-only or immutable list refuses.) A file system that has no locks
  // (some network and FUSE mounts) holds it without one: the update goes
  // on as if no lock were taken.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EOPNOTSUPP &&
      errno != ENOSYS) {
    *error = errno;
    close(fd);
    return file;
  }
  // Locked only after the run that held it had deleted it, or replaced
  // since: this is not the file of that name any more.
  if (fstat(fd, &held) != 0 || stat(path.c_str(), &named) != 0 || !SameFile(held, named)) {
    *error = ENOENT;
    close(fd);
    return file;
  }
  file.open = true;
  file.os = fd;
  return file;
}

bool PosixReadHeldFile(const HeldFile& file, std::string* out, int* error) {
  out->clear();
  if (!file.open) {
    *error = EBADF;
    return false;
  }
  return PosixReadRegularFile(static_cast<int>(file.os), out, error);
}

bool PosixDeleteHeldFile(const HeldFile& file, const std::string& path) {
  struct stat held;
  struct stat named;
  if (!file.open || fstat(static_cast<int>(file.os), &held) != 0 ||
      stat(path.c_str(), &named) != 0 || !SameFile(held, named)) {
    return false;
  }
  return unlink(path.c_str()) == 0;
}

void PosixReleaseHeldFile(const HeldFile& file) {
  if (file.open) close(static_cast<int>(file.os));
}

namespace {

// What has the lock's name and is no regular file goes: a directory is
// set aside (it may hold someone's files), anything else removed as an
// entry. True too when the name is free by now, or a regular file.
bool RemoveOddEntry(const std::string& path, int* error) {
  struct stat named;
  if (lstat(path.c_str(), &named) != 0 || S_ISREG(named.st_mode)) return true;
  if (!S_ISDIR(named.st_mode)) {
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  } else if (rmdir(path.c_str()) == 0) {
    return true;
  } else {
    for (int n = 1; n < 1000; ++n) {
      const std::string aside = path + ".aside-" + std::to_string(n);
      if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
      }
      if (errno != EEXIST) break;
    }
  }
  *error = errno;
  return false;
}

constexpr int kGuardTries = 200;
constexpr useconds_t kGuardPauseUs = 5000;

// Takes an entry at the lock's name that cannot be anybody's lock out of
// the way: a directory is set aside as "<path>.aside-<n>" (the first free
// n), a link, pipe, socket or device is removed unopened. Done under a
// lock on the directory itself, so that two takers never both act on the
// name: the second finds whatever the first left (a new lock file, say)
// and leaves it alone. False with `error` when it stays.
bool SetAsideOddLock(const std::string& path, int* error) {
  const std::size_t cut = path.rfind('/');
  const std::string directory = cut == std::string::npos ? "." : path.substr(0, cut + 1);
  int guard = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (guard < 0) {
    *error = errno;
    return false;
  }
  bool guarded = false;
  for (int tries = 0; !guarded && tries < kGuardTries; ++tries) {
    guarded = flock(guard, LOCK_EX | LOCK_NB) == 0;
    if (!guarded && errno != EWOULDBLOCK) break;
    if (!guarded) usleep(kGuardPauseUs);
  }
  *error = errno;
  const bool gone = guarded && RemoveOddEntry(path, error);
  close(guard);  // lets the guard go
  return gone;
}

// What has the lock's name, as OpenLockFile found it.
enum class LockEntry { kOpened, kOdd, kVanished, kFailed };

// Opens what has the lock's name, made new where nothing is. Never opens
// anything but a regular file: another kind of entry there is kOdd, a file
// gone between looking and opening kVanished.
LockEntry OpenLockFile(const std::string& path, int* fd, int* error) {
  *fd = open(path.c_str(),
             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (*fd >= 0) return LockEntry::kOpened;
  *error = errno;
  if (*error != EEXIST) return LockEntry::kFailed;
  struct stat named;
  if (lstat(path.c_str(), &named) != 0) {
    *error = errno;
    return *error == ENOENT ? LockEntry::kVanished : LockEntry::kFailed;
  }
  if (!S_ISREG(named.st_mode)) return LockEntry::kOdd;
  *fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (*fd >= 0) return LockEntry::kOpened;
  *error = errno;
  return *error == ENOENT || *error == ELOOP ? LockEntry::kVanished : LockEntry::kFailed;
}

}  // namespace

HeldFile PosixTakeLockFile(const std::string& path, bool* busy, int* error) {
  *busy = false;
  HeldFile lock;
  // A lock file is only ever removed by its holder, while it holds it, so
  // a lock file whose holder has gone is taken over as it is: locked, then
  // checked to be still under the name (the holder may have removed it in
  // between, and another taker made a new one). Each round that does not
  // end lost such a race; removing what has the name after locking an old
  // file could remove a newer, live lock.
  for (int round = 0; round < 16; ++round) {
    int fd = -1;
    const LockEntry entry = OpenLockFile(path, &fd, error);
    if (entry == LockEntry::kFailed) return lock;
    if (entry == LockEntry::kOdd && !SetAsideOddLock(path, error)) return lock;
    if (entry != LockEntry::kOpened) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      *busy = errno == EWOULDBLOCK;
      *error = errno;
      close(fd);
      return lock;
    }
    struct stat held;
    struct stat named;
    if (fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && SameFile(held, named)) {
      lock.open = true;
      lock.os = fd;
      *error = 0;
      return lock;
    }
    close(fd);
  }
  *busy = true;
  *error = EWOULDBLOCK;
  return lock;
}

void PosixReleaseLockFile(const HeldFile& lock, const std::string& path) {
  if (!lock.open) return;
  struct stat held;
  struct stat named;
  // Removed while still held, so that nobody takes the name in between.
  if (fstat(static_cast<int>(lock.os), &held) == 0 && lstat(path.c_str(), &named) == 0 &&
      SameFile(held, named)) {
    unlink(path.c_str());
  }
  close(static_cast<int>(lock.os));
}

}  // namespace handover

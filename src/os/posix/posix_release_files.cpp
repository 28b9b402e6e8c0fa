// The POSIX file calls of the release layer and the publishing tool: a
// small file read whole, a folder's entries, a file of the owner's alone.
// Apart from the helper's files, as on Windows.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "os/posix/posix_backend.h"

namespace handover {

bool PosixReadSmallFile(const std::string& path, std::size_t limit, std::string* out, int* error) {
  out->clear();
  struct stat st;
  const int fd = PosixOpenFileToRead(path, &st, error);
  if (fd < 0) return false;
  bool ok = static_cast<std::uint64_t>(st.st_size) <= limit;
  if (!ok) errno = EFBIG;
  // Room for the file as it is and one byte more, which tells a file that
  // grew meanwhile; more while it grows, up to one byte past the limit (a
  // room of the limit's size for every read would cost a small file that
  // much memory, zeroed).
  std::string data(ok ? static_cast<std::size_t>(st.st_size) + 1 : 0, '\0');
  std::size_t done = 0;
  while (ok) {
    if (done == data.size()) {
      if (done > limit) break;
      data.resize(std::min(limit + 1, 2 * done));
    }
    const ssize_t n = read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (ok && done > limit) {
    errno = EFBIG;
    ok = false;
  }
  if (!ok) *error = errno;
  close(fd);
  if (ok) {
    data.resize(done);
    *out = std::move(data);
  }
  return ok;
}

bool PosixListDirectory(const std::string& path, std::vector<DirectoryEntry>* entries, int* error) {
  entries->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    *error = errno;
    close(fd);
    return false;
  }
  bool ok = true;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      ok = errno == 0;
      if (!ok) *error = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The entry itself, never what a link leads to.
    struct stat st;
    DirectoryEntry found{name, DirectoryEntry::Kind::kOther};
    if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      ok = false;
      *error = errno;
      break;
    }
    if (S_ISREG(st.st_mode)) found.kind = DirectoryEntry::Kind::kFile;
    if (S_ISDIR(st.st_mode)) found.kind = DirectoryEntry::Kind::kDirectory;
    if (S_ISLNK(st.st_mode)) found.kind = DirectoryEntry::Kind::kLink;
    entries->push_back(std::move(found));
  }
  closedir(dir);
  if (!ok) entries->clear();
  return ok;
}

bool PosixCreateOwnerOnlyFile(const std::string& path, const std::string& data, int* error) {
  // Only where nothing is: no entry is replaced, no link followed.
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  // 0600 whatever the umask leaves of it.
  bool ok = fchmod(fd, 0600) == 0 && PosixWriteAll(fd, data) && fsync(fd) == 0;
  if (!ok) *error = errno;
  if (close(fd) != 0 && ok) {
    *error = errno;
    ok = false;
  }
  if (!ok) unlink(path.c_str());
  return ok;
}

bool PosixIsOwnerOnlyFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

}  // namespace handover

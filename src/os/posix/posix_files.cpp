// POSIX stand-ins for the Windows file calls.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "os/posix/posix_backend.h"

namespace handover {

bool PosixFileExists(const std::string& path) {
  // A device node stands for what Windows's device names are: no file.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISCHR(st.st_mode) &&
         !S_ISBLK(st.st_mode);
}

bool PosixRemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool PosixRenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system refuses the flag: link cannot replace either.
  struct stat st;
  if (lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (link(from.c_str(), to.c_str()) != 0) return false;
  if (unlink(from.c_str()) != 0) {
    unlink(to.c_str());
    return false;
  }
  return true;
}

bool PosixRemoveEmptyDirectory(const std::string& path) { return rmdir(path.c_str()) == 0; }

namespace {

// Reads a regular file of below 2 GiB from its start; `error` as errno.
bool ReadRegularFile(int fd, std::string* out, int* error) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *error = errno;
    return false;
  }
  // Only a regular file has an end; a device or a pipe could be read forever.
  if (!S_ISREG(st.st_mode)) {
    *error = EINVAL;
    return false;
  }
  if (st.st_size >= (static_cast<off_t>(1) << 31)) {
    *error = EFBIG;
    return false;
  }
  if (lseek(fd, 0, SEEK_SET) != 0) {
    *error = errno;
    return false;
  }
  std::string buffer(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n = read(fd, &buffer[done], buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Fails like an open: a list cut short here would be deleted unapplied.
      *error = errno;
      return false;
    }
    if (n == 0) break;  // the file shrank: keep what was delivered
    done += static_cast<size_t>(n);
  }
  buffer.resize(done);
  *out = std::move(buffer);
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool PosixReadWholeFile(const std::string& path, std::string* out, int* error) {
  out->clear();
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  bool read_ok = ReadRegularFile(fd, out, error);
  close(fd);
  return read_ok;
}

HeldFile PosixHoldFile(const std::string& path, bool, int* error) {
  HeldFile file;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = errno;
    return file;
  }
  struct stat held;
  struct stat named;
  // Never waits: a run that finds the file locked acts as if it could not
  // open it, as a sharing violation does on Windows.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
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
  return ReadRegularFile(static_cast<int>(file.os), out, error);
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

WriteResult PosixCreateAndWriteFile(const std::string& path, const std::string& data, int* error) {
  // What has the name goes first, a link as a link; the new file is then
  // created only where nothing is, so nothing is written through a link.
  const int removal_error = unlink(path.c_str()) == 0 ? 0 : errno;
  int fd = open(path.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    // "File exists" would hide why: report what kept the old entry there.
    *error =
        errno == EEXIST && removal_error != 0 && removal_error != ENOENT ? removal_error : errno;
    return WriteResult::kCreateFailed;
  }
  bool written = PosixWriteAll(fd, data);
  bool closed = close(fd) == 0;
  return written && closed ? WriteResult::kOk : WriteResult::kWriteFailed;
}

bool PosixWriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void PosixClearFileAttributes(const std::string& path) {
  // The stand-in for clearing read-only: give the owner write permission.
  // Only a regular file of that very name: a link would hand the change on
  // to a file anywhere, as SetFileAttributes never does.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    fchmodat(AT_FDCWD, path.c_str(), (st.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW);
  }
}

std::string PosixFullPathOf(const std::string& path) {
  std::string joined = path;
  if (path.empty() || path[0] != '/') {
    std::vector<char> cwd(4096);
    while (getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) return path;
      cwd.resize(cwd.size() * 2);
    }
    joined = std::string(cwd.data()) + "/" + path;
  }
  // Drop "." and resolve ".." by the names alone, as GetFullPathName does.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  if (result.empty() || (!joined.empty() && joined.back() == '/')) result += "/";
  return result;
}

std::string PosixSystemErrorText(int code) { return strerror(code); }

int PosixInvalidNameErrorCode() { return EINVAL; }

}  // namespace handover

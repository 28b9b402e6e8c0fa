// POSIX stand-ins for the Windows file calls: files read, written, renamed
// and deleted, and a file's identity, flushing and copying.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "os/file_pieces.h"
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

bool PosixReadRegularFile(int fd, std::string* out, int* error) {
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

bool PosixReadWholeFile(const std::string& path, std::string* out, int* error) {
  out->clear();
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  bool read_ok = PosixReadRegularFile(fd, out, error);
  close(fd);
  return read_ok;
}

int PosixCreateOwnFile(const std::string& path, mode_t mode, int* error) {
  // What has the name goes first, a link as a link; the new file is then
  // created only where nothing is, so nothing is written through a link.
  const int removal_error = unlink(path.c_str()) == 0 ? 0 : errno;
  const int fd =
      open(path.c_str(),
           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  if (fd < 0) {
    // "File exists" would hide why: report what kept the old entry there.
    *error =
        errno == EEXIST && removal_error != 0 && removal_error != ENOENT ? removal_error : errno;
  }
  return fd;
}

WriteResult PosixCreateAndWriteFile(const std::string& path, const std::string& data, int* error) {
  const int fd = PosixCreateOwnFile(path, 0666, error);
  if (fd < 0) return WriteResult::kCreateFailed;
  bool written = PosixWriteAll(fd, data);
  bool closed = close(fd) == 0;
  return written && closed ? WriteResult::kOk : WriteResult::kWriteFailed;
}

bool PosixWriteAll(int fd, const char* data, std::size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void PosixClearFileAttributes(const std::string& path) {
  // The stand-in for clearing read-only: give the owner write permission,
  // where the owner lacks it. Only a regular file of that very name: a link
  // would hand the change on to a file anywhere, as SetFileAttributes never
  // does, and the change itself follows no link either.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    fchmodat(AT_FDCWD, path.c_str(), (st.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW);
  }
}

FileIdentity PosixFileIdentityOf(const std::string& path) {
  FileIdentity identity;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) identity.error = errno;
    return identity;
  }
  identity.exists = true;
  identity.is_directory = S_ISDIR(st.st_mode);
  identity.is_link = S_ISLNK(st.st_mode);
  identity.volume = static_cast<std::uint64_t>(st.st_dev);
  identity.index = static_cast<std::uint64_t>(st.st_ino);
  return identity;
}

bool PosixFlushFile(const std::string& path, int* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  bool ok = fsync(fd) == 0;
  if (!ok) *error = errno;
  close(fd);
  return ok;
}

bool PosixFlushDirectory(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

bool PosixMakeDirectory(const std::string& path, int* error) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  *error = errno;
  return false;
}

int PosixOpenFileToRead(const std::string& path, struct stat* st, int* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  const bool examined = fstat(fd, st) == 0;
  if (!examined || !S_ISREG(st->st_mode)) {
    *error = examined ? EINVAL : errno;
    close(fd);
    return -1;
  }
  return fd;
}

bool OpenPieceSource(const std::string& path, PieceSource* source, int* error) {
  struct stat st;
  const int in = PosixOpenFileToRead(path, &st, error);
  if (in < 0) return false;
  source->file = in;
  source->size = static_cast<std::uint64_t>(st.st_size);
  source->permissions = st.st_mode & 0777;
  return true;
}

bool CreatePieceTarget(const std::string& path, const PieceSource* copy_of, PieceFile* file,
                       int* error) {
  const mode_t mode = copy_of != nullptr ? static_cast<mode_t>(copy_of->permissions) : 0666;
  const int fd = PosixCreateOwnFile(path, mode, error);
  if (fd < 0) return false;
  // The copy's permissions whatever the umask takes away.
  if (copy_of != nullptr && fchmod(fd, mode) != 0) {
    *error = errno;
    close(fd);
    return false;
  }
  *file = fd;
  return true;
}

bool ReadPiece(PieceFile file, char* buffer, std::size_t capacity, std::size_t* got, int* error) {
  for (;;) {
    const ssize_t n = read(static_cast<int>(file), buffer, capacity);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      return false;
    }
    *got = static_cast<std::size_t>(n);
    return true;
  }
}

bool WritePiece(PieceFile file, const char* data, std::size_t size, int* error) {
  if (PosixWriteAll(static_cast<int>(file), data, size)) return true;
  *error = errno;
  return false;
}

bool ClosePieceFile(PieceFile file, int* error) {
  if (close(static_cast<int>(file)) == 0) return true;
  *error = errno;
  return false;
}

bool PosixCopyWholeFile(const std::string& from, const std::string& to,
                        const CopyProgress* progress, int* error) {
  return CopyInPieces(from, to, progress, error);
}

bool PosixWriteNewFile(const std::string& path, const void* data, std::size_t size,
                       const CopyProgress* progress, int* error) {
  return WriteInPieces(path, data, size, progress, error);
}

bool PosixCopyFilePermissions(const std::string& from, const std::string& to) {
  struct stat st;
  return stat(from.c_str(), &st) == 0 && chmod(to.c_str(), st.st_mode & 07777) == 0;
}

bool PosixAppendToFile(const std::string& path, const std::string& data, bool flush, int* error) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  // A file of its own: another name for the same file (a hard link) would
  // carry the text to a file anywhere.
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (ok && (!S_ISREG(st.st_mode) || st.st_nlink != 1)) {
    errno = EINVAL;
    ok = false;
  }
  ok = ok && PosixWriteAll(fd, data) && (!flush || fsync(fd) == 0);
  if (!ok) *error = errno;
  if (close(fd) != 0 && ok) {
    *error = errno;
    ok = false;
  }
  return ok;
}

bool PosixRenameReplacing(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

std::string PosixReadProcFile(const char* path) {
  std::string text;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

}  // namespace handover

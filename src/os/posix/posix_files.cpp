// POSIX stand-ins for the Windows file calls.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "os/posix/posix_backend.h"

namespace handover {

bool PosixFileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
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

bool PosixReadWholeFile(const std::string& path, std::string* out, int* error) {
  out->clear();
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *error = errno;
    close(fd);
    return false;
  }
  // Only a regular file has an end; a device or a pipe could be read forever.
  if (!S_ISREG(st.st_mode)) {
    *error = EINVAL;
    close(fd);
    return false;
  }
  if (st.st_size >= (static_cast<off_t>(1) << 31)) {
    *error = EFBIG;
    close(fd);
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
      close(fd);
      return false;
    }
    if (n == 0) break;  // the file shrank: keep what was delivered
    done += static_cast<size_t>(n);
  }
  buffer.resize(done);
  close(fd);
  *out = std::move(buffer);
  return true;
}

WriteResult PosixCreateAndWriteFile(const std::string& path, const std::string& data, int* error) {
  int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    *error = errno;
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
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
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

// POSIX stand-ins for the calls that the client library needs: file
// identities, flushing, copying, and a helper process started suspended.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/posix/posix_backend.h"

namespace handover {
namespace {

// The Windows command line split the way the program's own splitter reads
// it: blanks and control characters separate, double quotes group.
std::vector<std::string> SplitCommandLine(const std::string& line) {
  // A quoted stretch joins whatever touches it: a"b c"d gives the one argument ab cd, and "/opt/a
  // b/x" -q gives /opt/a b/x and -q. A backslash is an ordinary character here, and a quote left
  // open runs to the end of the line.
  std::vector<std::string> arguments;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && static_cast<unsigned char>(line[i]) <= ' ') ++i;
    if (i >= line.size()) break;
    std::string argument;
    bool any = false;
    // Compared as unsigned, so that bytes of 0x80 and above, as in UTF-8 names, belong to an
    // argument instead of counting as negative and separating.
    while (i < line.size() && static_cast<unsigned char>(line[i]) > ' ') {
      if (line[i] == '"') {
        ++i;
        while (i < line.size() && line[i] != '"') argument += line[i++];
        if (i < line.size()) ++i;
      } else {
        argument += line[i++];
      }
      any = true;
    }
    // An argument that comes out empty, such as "" alone, is dropped.
    if (any && !argument.empty()) arguments.push_back(argument);
  }
  return arguments;
}

// False at end of file as well as on an error. PosixResumeProcess relies on that: a pipe that
// closes without delivering a whole int means no error was reported.
bool ReadFully(int fd, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// An exited child stays as a zombie until it is waited for, and kill(pid, 0) still finds a zombie.
// WNOHANG returns at once while the child runs, and for a process that is no child the call merely
// fails.
void ReapIfChild(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, WNOHANG);
}

}  // namespace

FileIdentity PosixFileIdentityOf(const std::string& path) {
  FileIdentity identity;
  struct stat st;
  // lstat, so a link is identified as itself and not as its target.
  if (lstat(path.c_str(), &st) != 0) {
    // A missing entry is an ordinary answer: `exists` stays unset and no error is recorded. Other
    // failures, such as EACCES, leave the question open, so they are passed on.
    if (errno != ENOENT && errno != ENOTDIR) identity.error = errno;
    return identity;
  }
  identity.exists = true;
  identity.is_directory = S_ISDIR(st.st_mode);
  identity.volume = static_cast<std::uint64_t>(st.st_dev);
  identity.index = static_cast<std::uint64_t>(st.st_ino);
  return identity;
}

// A read-only descriptor is enough, since fsync works on the file and not on what this descriptor
// wrote. O_NONBLOCK keeps the open from waiting on a FIFO.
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

// Syncing the directory makes the entries in it durable, which syncing a file alone does not
// promise after a create or rename.
bool PosixFlushDirectory(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// A directory that is already there counts as a failure, with EEXIST in `error`.
bool PosixMakeDirectory(const std::string& path, int* error) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  *error = errno;
  return false;
}

bool PosixCopyWholeFile(const std::string& from, const std::string& to, int* error) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (in < 0) {
    *error = errno;
    return false;
  }
  struct stat st;
  // Asked of the open descriptor, so the answer concerns the very file that is read below, even if
  // the name has since moved to another.
  const bool examined = fstat(in, &st) == 0;
  if (!examined || !S_ISREG(st.st_mode)) {
    *error = examined ? EINVAL : errno;
    close(in);
    return false;
  }
  const mode_t mode = st.st_mode & 0777;
  int out =
      open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  if (out < 0) {
    *error = errno;
    close(in);
    return false;
  }
  // The mode given to open is cut by the umask and ignored for a file that already exists; fchmod
  // sets it in both cases.
  bool ok = fchmod(out, mode) == 0;
  std::vector<char> buffer(1 << 16);
  while (ok) {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = PosixWriteAll(out, std::string(buffer.data(), static_cast<size_t>(n)));
  }
  if (!ok) *error = errno;
  // A delayed write error can surface at close, so its result counts too, but it doesn't replace
  // an earlier error.
  if (close(out) != 0 && ok) {
    *error = errno;
    ok = false;
  }
  close(in);
  return ok;
}

// Both calls follow links. The mask 07777 carries set-user-ID, set-group-ID and sticky bits too,
// which PosixCopyWholeFile leaves out with 0777.
bool PosixCopyFilePermissions(const std::string& from, const std::string& to) {
  struct stat st;
  return stat(from.c_str(), &st) == 0 && chmod(to.c_str(), st.st_mode & 07777) == 0;
}

bool PosixIsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

// There is no separate ANSI encoding to convert to here, so the text passes unchanged and the
// conversion cannot fail.
bool PosixToAnsiExactly(const std::string& utf8, std::string* ansi) {
  *ansi = utf8;
  return true;
}

std::int32_t PosixCurrentProcessId() { return static_cast<std::int32_t>(getpid()); }

// Read it straight after the failed call; later library calls may overwrite errno.
int PosixLastSystemError() { return errno; }

bool PosixStartProcessSuspended(const std::string& program, const std::string& command_line,
                                const std::string& directory, ProcessHandle* process, int* error) {
  *process = ProcessHandle();
  std::vector<std::string> arguments = SplitCommandLine(command_line);
  if (arguments.empty()) arguments.push_back(program);
  // Built before the fork, because allocating memory in the child is not async-signal-safe. The
  // pointers lead into `arguments`, which must not change or go away before the exec.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // `resume` carries the one byte that releases the child; `report` carries back the errno of a
  // failed start. O_CLOEXEC makes a successful exec close the child's ends.
  int resume[2];
  int report[2];
  if (pipe2(resume, O_CLOEXEC) != 0) {
    *error = errno;
    return false;
  }
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = errno;
    close(resume[0]);
    close(resume[1]);
    return false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    *error = errno;
    for (int fd : {resume[0], resume[1], report[0], report[1]}) close(fd);
    return false;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here on. Wait to be released; a
    // parent that goes away first releases nothing.
    char go = 0;
    ssize_t n;
    do {
      n = read(resume[0], &go, 1);
    } while (n < 0 && errno == EINTR);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice.
    if (n != 1) _exit(127);
    // A session of its own takes the helper away from the parent's terminal and its signals.
    setsid();
    // Like a Windows start without inherited handles: the standard streams
    // on /dev/null, every other descriptor closed at the exec.
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      for (int fd = 0; fd < 3; ++fd) dup2(null_fd, fd);
      if (null_fd > 2) close(null_fd);
    }
#ifdef SYS_close_range
    // Marks the descriptors and doesn't close them yet: report[1] is still needed if chdir or
    // execv fails.
    syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
#endif
    int code = 0;
    if (chdir(directory.c_str()) != 0) {
      code = errno;
    } else {
      execv(program.c_str(), argv.data());
      code = errno;
    }
    ssize_t ignored = write(report[1], &code, sizeof code);
    (void)ignored;
    _exit(127);
  }
  close(resume[0]);
  // The parent's copy of the write end must go, or the read in PosixResumeProcess would never see
  // the pipe close.
  close(report[1]);
  process->open = true;
  process->pid = static_cast<std::int32_t>(pid);
  long fd = syscall(SYS_pidfd_open, pid, 0);
  // Without a pidfd, -1 makes PosixWaitForProcess fall back to polling by process id.
  process->os = fd >= 0 ? fd : -1;
  process->thread = PackPipes(resume[1], report[0]);
  return true;
}

bool PosixResumeProcess(ProcessHandle* process, int* error) {
  if (process->thread == 0) return true;
  const int resume_fd = ResumeEnd(process->thread);
  const int report_fd = ReportEnd(process->thread);
  // Cleared before the pipes are used, so a second call returns true at the top and cannot close
  // the same descriptors twice.
  process->thread = 0;
  const char go = 1;
  ssize_t n;
  do {
    n = write(resume_fd, &go, 1);
  } while (n < 0 && errno == EINTR);
  close(resume_fd);
  bool ok = n == 1;
  if (!ok) *error = EPIPE;
  // The report pipe closes at a successful exec; before that the child
  // writes why it could not start.
  int code = 0;
  // Here a failed read is the good outcome: the exec closed the pipe with nothing in it. A
  // complete int is the child's errno.
  if (ok && ReadFully(report_fd, &code, sizeof code)) {
    *error = code;
    ok = false;
  }
  close(report_fd);
  if (!ok) {
    ReapIfChild(static_cast<pid_t>(process->pid));
  }
  return ok;
}

ProcessHandle PosixOpenWaitableProcess(std::int32_t pid) {
  ProcessHandle process;
  if (pid <= 0) return process;
  process.pid = pid;
  long fd = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  if (fd >= 0) {
    process.open = true;
    process.os = fd;
    return process;
  }
  // Only a kernel without pidfd_open leads to the probe below. Signal 0 sends nothing, and EPERM
  // still proves that the process exists.
  if (errno != ENOSYS) return process;
  if (kill(pid, 0) != 0 && errno != EPERM) return process;
  process.open = true;
  process.os = -1;
  return process;
}

std::uint64_t PosixProcessStartTime(const ProcessHandle& process) {
  if (!process.open) return 0;
  const std::string text =
      PosixReadProcFile(("/proc/" + std::to_string(process.pid) + "/stat").c_str());
  if (text.empty()) return 0;
  // The name in parentheses may hold anything; the fields follow the last
  // ")". The start time is the 22nd field, the 20th after the name.
  size_t at = text.rfind(')');
  if (at == std::string::npos) return 0;
  // The ")" ends field 2, so the first word after it is counted as 3. In "812 (a) b) S 1" that is
  // S, and the parent's id 1 is field 4.
  int field = 2;
  size_t i = at + 1;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    if (++field == 22) return std::strtoull(text.substr(i, end - i).c_str(), nullptr, 10);
    i = end;
  }
  return 0;
}

bool PosixWaitForProcess(const ProcessHandle& process, unsigned timeout_ms) {
  if (!process.open) return true;
  const pid_t pid = static_cast<pid_t>(process.pid);
  if (process.os >= 0) {
    // A pidfd becomes readable when its process ends.
    struct pollfd entry = {static_cast<int>(process.os), POLLIN, 0};
    unsigned left = timeout_ms;
    for (;;) {
      // poll takes an int, so a long wait is cut up: 3000000000 ms becomes 2147483647 and then
      // 852516353. The value 0xFFFFFFFF means no limit and is passed as -1.
      int slice =
          timeout_ms == 0xFFFFFFFFu ? -1 : static_cast<int>(left < INT_MAX ? left : INT_MAX);
      int n = poll(&entry, 1, slice);
      if (n > 0) {
        ReapIfChild(pid);
        return true;
      }
      if (n < 0 && errno != EINTR) return false;
      if (n == 0) {
        if (timeout_ms == 0xFFFFFFFFu) continue;
        left -= static_cast<unsigned>(slice);
        if (left == 0) return false;
      }
    }
  }
  // No pidfd: ask every few milliseconds.
  for (unsigned waited = 0;; waited += 10) {
    // Reap first, or an ended child would remain a zombie and the kill below would keep finding
    // it.
    ReapIfChild(pid);
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    // Checked after the probe, so a timeout of 0 still looks once. With 25 the probes come at 0,
    // 10, 20 and 30, and the last one gives up.
    if (timeout_ms != 0xFFFFFFFFu && waited >= timeout_ms) return false;
    PosixPauseMilliseconds(10);
  }
}

}  // namespace handover

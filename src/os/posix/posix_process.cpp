// POSIX stand-ins for the Windows process calls: opening, ending and
// waiting for a process, and starting one (the shell's, a hidden script,
// a program held suspended).
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "contract/command_line.h"
#include "os/posix/posix_backend.h"

extern char** environ;

namespace handover {
namespace {

// The process as a pidfd, or, where the system has none, by its id alone
// (os -1) once it is known to be there. `to_end`: only when we may also
// signal it.
ProcessHandle OpenProcessById(std::int32_t pid, bool to_end) {
  ProcessHandle process;
  if (pid <= 0) return process;
  process.pid = pid;
  long fd = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  if (fd >= 0) {
    // Signal 0 asks only whether we may signal it.
    if (to_end && syscall(SYS_pidfd_send_signal, static_cast<int>(fd), 0, nullptr, 0) != 0) {
      close(static_cast<int>(fd));
      return process;
    }
    process.open = true;
    process.os = fd;
    return process;
  }
  if (errno != ENOSYS) return process;
  if (kill(pid, 0) != 0 && (to_end || errno != EPERM)) return process;
  process.open = true;
  process.os = -1;
  return process;
}

// The standard streams on /dev/null, as a process started without a
// console or inherited handles has them. Async-signal-safe.
void StandardStreamsToNull() {
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    for (int fd = 0; fd < 3; ++fd) dup2(null_fd, fd);
    if (null_fd > 2) close(null_fd);
  }
}

// The two pipe ends of a suspended process (the one that releases it and
// the one that reports its start), packed into ProcessHandle::thread, each
// plus one, so that zero means none.
std::intptr_t PackPipes(int resume_fd, int report_fd) {
  return static_cast<std::intptr_t>((static_cast<std::uint64_t>(report_fd + 1) << 32) |
                                    static_cast<std::uint64_t>(resume_fd + 1));
}
int ResumeEnd(std::intptr_t thread) {
  return static_cast<int>(static_cast<std::uint64_t>(thread) & 0xFFFFFFFFu) - 1;
}
int ReportEnd(std::intptr_t thread) {
  return static_cast<int>(static_cast<std::uint64_t>(thread) >> 32) - 1;
}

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

// Closes every descriptor from 3 on but `a` and `b`. Async-signal-safe.
void CloseAllBut(int a, int b, int max_fd) {
  struct Range {
    int first;
    int last;  // -1: to the end
  };
  const int low = a < b ? a : b;
  const int high = a < b ? b : a;
  const Range ranges[3] = {{3, low - 1}, {low + 1, high - 1}, {high + 1, -1}};
  for (const Range& range : ranges) {
    if (range.last >= 0 && range.first > range.last) continue;
#ifdef SYS_close_range
    const unsigned last = range.last < 0 ? ~0u : static_cast<unsigned>(range.last);
    if (syscall(SYS_close_range, static_cast<unsigned>(range.first), last, 0u) == 0) continue;
#endif
    for (int fd = range.first; fd <= (range.last < 0 ? max_fd - 1 : range.last); ++fd) close(fd);
  }
}

void ReapIfChild(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, WNOHANG);
}

}  // namespace

std::int32_t PosixCurrentProcessId() { return static_cast<std::int32_t>(getpid()); }

ProcessHandle PosixOpenCallerProcess(std::int32_t pid) { return OpenProcessById(pid, true); }

bool PosixTerminateCallerProcess(const ProcessHandle& process) {
  if (!process.open) return false;
  if (process.os >= 0) {
    return syscall(SYS_pidfd_send_signal, static_cast<int>(process.os), SIGKILL, nullptr, 0) == 0;
  }
  return kill(process.pid, SIGKILL) == 0;
}

ProcessHandle PosixOpenWaitableProcess(std::int32_t pid) { return OpenProcessById(pid, false); }

std::uint64_t PosixProcessStartTime(const ProcessHandle& process) {
  if (!process.open) return 0;
  const std::string text =
      PosixReadProcFile(("/proc/" + std::to_string(process.pid) + "/stat").c_str());
  if (text.empty()) return 0;
  // The name in parentheses may hold anything; the fields follow the last
  // ")". The start time is the 22nd field, the 20th after the name.
  size_t at = text.rfind(')');
  if (at == std::string::npos) return 0;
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
    struct pollfd entry = {static_cast<int>(process.os), POLLIN, 0};
    unsigned left = timeout_ms;
    for (;;) {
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
    ReapIfChild(pid);
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    if (timeout_ms != 0xFFFFFFFFu && waited >= timeout_ms) return false;
    PosixPauseMilliseconds(10);
  }
}

void PosixCloseProcess(const ProcessHandle& process) {
  if (process.open && process.os >= 0) close(static_cast<int>(process.os));
  // A process still suspended: closing its release pipe ends it unstarted.
  if (process.open && process.thread != 0) {
    close(ResumeEnd(process.thread));
    close(ReportEnd(process.thread));
  }
}

bool PosixStartProcessSuspended(const std::string& program, const std::string& command_line,
                                const std::string& directory,
                                const std::vector<std::string>& environment, ProcessHandle* process,
                                int* error) {
  *process = ProcessHandle();
  // execve gets the arguments the helper would read from a Windows command line.
  std::vector<std::string> arguments = SplitCommandLine(command_line);
  if (arguments.empty()) arguments.push_back(program);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // This process's environment, each added entry in place of its name's.
  std::vector<std::string> variables;
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    bool replaced = false;
    for (const std::string& added : environment) {
      replaced = replaced || name_of(added) == name_of(variable);
    }
    if (!replaced) variables.push_back(variable);
  }
  variables.insert(variables.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  // Found out before the fork: the child may only make async-signal-safe
  // calls.
  struct rlimit limit;
  const int max_fd = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                             limit.rlim_cur < 65536
                         ? static_cast<int>(limit.rlim_cur)
                         : 65536;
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
    // Only async-signal-safe calls from here on. Like a Windows start
    // without inherited handles, and at once, before the wait: nothing of
    // the parent's stays open here but the two pipe ends (a single-instance
    // lock of the application, its directory lock, a pipe someone reads to
    // its end), and the write end of the resume pipe is closed too, so that
    // a parent that dies first ends the wait.
    setsid();
    // A parent without standard streams may have its pipes at 0 to 2.
    int wait_fd = resume[0] < 3 ? fcntl(resume[0], F_DUPFD_CLOEXEC, 3) : resume[0];
    int report_fd = report[1] < 3 ? fcntl(report[1], F_DUPFD_CLOEXEC, 3) : report[1];
    if (wait_fd < 0 || report_fd < 0) _exit(127);
    StandardStreamsToNull();
    CloseAllBut(wait_fd, report_fd, max_fd);
    char go = 0;
    ssize_t n;
    do {
      n = read(wait_fd, &go, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) _exit(127);
    int code = 0;
    if (chdir(directory.c_str()) != 0) {
      code = errno;
    } else {
      execve(program.c_str(), argv.data(), envp.data());
      code = errno;
    }
    ssize_t ignored = write(report_fd, &code, sizeof code);
    (void)ignored;
    _exit(127);
  }
  close(resume[0]);
  close(report[1]);
  process->open = true;
  process->pid = static_cast<std::int32_t>(pid);
  const ProcessHandle child = OpenProcessById(process->pid, false);
  process->os = child.open ? child.os : -1;
  process->thread = PackPipes(resume[1], report[0]);
  return true;
}

bool PosixResumeProcess(ProcessHandle* process, int* error) {
  if (process->thread == 0) return true;
  const int resume_fd = ResumeEnd(process->thread);
  const int report_fd = ReportEnd(process->thread);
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

bool PosixEndNeverResumedProcess(const ProcessHandle&) { return false; }

bool PosixStartHiddenScript(const std::string& command_line, const std::string& directory) {
  // The command line is the script path in double quotes.
  if (command_line.size() < 2 || command_line.front() != '"' || command_line.back() != '"') {
    return false;
  }
  std::string script_path = command_line.substr(1, command_line.size() - 2);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid > 0) return true;
  // The child stands in for the hidden command interpreter. Every other
  // descriptor is closed, so that whoever started handover is never kept
  // waiting on a pipe.
  setsid();
  struct sched_param param {};
  if (sched_setscheduler(0, SCHED_IDLE, &param) != 0) setpriority(PRIO_PROCESS, 0, 19);
  StandardStreamsToNull();
  // All at once where the kernel can (one call, not one per possible
  // descriptor), else one by one.
  if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
    long max_fd = sysconf(_SC_OPEN_MAX);
    if (max_fd < 0 || max_fd > 65536) max_fd = 65536;
    for (int fd = 3; fd < max_fd; ++fd) close(fd);
  }
  if (chdir(directory.c_str()) == 0) PosixRunBatchScript(script_path);
  _exit(0);
}

bool PosixShellOpen(const std::string& target, int* error) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = -1;
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(target.c_str(), X_OK) == 0) {
    char* argv[] = {const_cast<char*>(target.c_str()), nullptr};
    rc = posix_spawn(&pid, target.c_str(), nullptr, &attr, argv, environ);
  } else {
    char opener[] = "xdg-open";
    char* argv[] = {opener, const_cast<char*>(target.c_str()), nullptr};
    rc = posix_spawnp(&pid, opener, nullptr, &attr, argv, environ);
  }
  posix_spawnattr_destroy(&attr);
  // posix_spawn answers the exec's error (ETXTBSY for an executable open
  // for writing, say).
  if (rc != 0) *error = rc;
  return rc == 0;
}

void PosixPauseMilliseconds(unsigned ms) {
  struct timespec left = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace handover

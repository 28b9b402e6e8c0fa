// POSIX stand-ins for the Windows process, shell and start-up calls.
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/posix/batch_script.h"
#include "os/posix/posix_backend.h"

extern char** environ;

namespace handover {
namespace {

std::string ReadLink(const char* path) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t n = readlink(path, buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

// Standard streams to /dev/null and every other descriptor closed, so that
// whoever started handover is never kept waiting on a pipe.
void DetachDescriptors() {
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    for (int fd = 0; fd < 3; ++fd) dup2(null_fd, fd);
    if (null_fd > 2) close(null_fd);
  }
  long max_fd = sysconf(_SC_OPEN_MAX);
  if (max_fd < 0 || max_fd > 65536) max_fd = 65536;
  for (int fd = 3; fd < max_fd; ++fd) close(fd);
}

void RunScript(const std::string& script_path) {
  std::string text;
  int error = 0;
  if (!PosixReadWholeFile(script_path, &text, &error)) return;
  std::optional<std::vector<BatchCommand>> commands = ParseBatchScript(text);
  if (!commands) return;  // a foreign script runs not at all
  size_t attempts = 0;
  for (size_t pc = 0; pc < commands->size();) {
    const BatchCommand& command = (*commands)[pc];
    ++pc;
    switch (command.kind) {
      case BatchCommand::kEchoOff:
      case BatchCommand::kLabel:
        break;
      case BatchCommand::kDelete:
        unlink(command.path.c_str());
        break;
      case BatchCommand::kDeleteSelf:
        unlink(script_path.c_str());
        break;
      case BatchCommand::kGotoIfExists: {
        struct stat st;
        if (stat(command.path.c_str(), &st) == 0) {
          // Unlike Windows, a failed delete here never clears up by itself:
          // after a while, stop spinning at full speed.
          if (++attempts > 1000) PosixPauseMilliseconds(10);
          pc = command.target;
        }
        break;
      }
    }
  }
}

}  // namespace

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

std::string PosixOwnModulePath(int* error) {
  errno = 0;
  std::string path = ReadLink("/proc/self/exe");
  // Over PATH_MAX the link cannot be read (ENAMETOOLONG).
  if (path.empty()) *error = errno != 0 ? errno : ENOENT;
  return path;
}

std::string PosixProcessCommandLine() {
  // Quote every argument the way a Windows caller would, so that the one
  // splitter reads it; a quote inside an argument cannot be passed on.
  std::string raw = PosixReadProcFile("/proc/self/cmdline");
  std::string line;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    if (!line.empty()) line += ' ';
    line += '"';
    for (size_t i = start; i < end; ++i) {
      if (raw[i] != '"') line += raw[i];
    }
    line += '"';
    start = end + 1;
  }
  return line;
}

void PosixDescribeCodeAddress(const void* address, std::string* module_name,
                              std::uintptr_t* offset) {
  Dl_info info{};
  std::string path;
  std::uintptr_t base = 0;
  if (dladdr(address, &info) != 0) {
    if (info.dli_fname != nullptr) path = info.dli_fname;
    base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  }
  int error = 0;
  if (path.empty()) path = PosixOwnModulePath(&error);
  size_t slash = path.rfind('/');
  *module_name = slash == std::string::npos ? path : path.substr(slash + 1);
  *offset = reinterpret_cast<std::uintptr_t>(address) - base;
}

ProcessHandle PosixOpenCallerProcess(std::int32_t pid) {
  ProcessHandle process;
  if (pid <= 0) return process;
  process.pid = pid;
  long fd = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  if (fd >= 0) {
    // Signal 0 asks only whether we may signal it.
    if (syscall(SYS_pidfd_send_signal, static_cast<int>(fd), 0, nullptr, 0) != 0) {
      close(static_cast<int>(fd));
      return process;
    }
    process.open = true;
    process.os = fd;
    return process;
  }
  if (errno != ENOSYS) return process;
  if (kill(pid, 0) != 0) return process;
  process.open = true;
  process.os = -1;
  return process;
}

bool PosixTerminateCallerProcess(const ProcessHandle& process) {
  if (!process.open) return false;
  if (process.os >= 0) {
    return syscall(SYS_pidfd_send_signal, static_cast<int>(process.os), SIGKILL, nullptr, 0) == 0;
  }
  return kill(process.pid, SIGKILL) == 0;
}

void PosixCloseProcess(const ProcessHandle& process) {
  if (process.open && process.os >= 0) close(static_cast<int>(process.os));
  // A process still suspended: closing its release pipe ends it unstarted.
  if (process.open && process.thread != 0) {
    close(ResumeEnd(process.thread));
    close(ReportEnd(process.thread));
  }
}

void PosixPauseMilliseconds(unsigned ms) {
  struct timespec left = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

bool PosixShellOpen(const std::string& target) {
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
  return rc == 0;
}

bool PosixStartHiddenScript(const std::string& command_line, const std::string& directory) {
  // The command line is the script path in double quotes.
  if (command_line.size() < 2 || command_line.front() != '"' || command_line.back() != '"') {
    return false;
  }
  std::string script_path = command_line.substr(1, command_line.size() - 2);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid > 0) return true;
  // The child stands in for the hidden command interpreter.
  setsid();
  struct sched_param param {};
  if (sched_setscheduler(0, SCHED_IDLE, &param) != 0) setpriority(PRIO_PROCESS, 0, 19);
  DetachDescriptors();
  if (chdir(directory.c_str()) == 0) RunScript(script_path);
  _exit(0);
}

void PosixEndProcess(int exit_code) { std::exit(exit_code); }

void PosixShowErrorBox(const std::string& text) { PosixWriteAll(STDERR_FILENO, text); }

void PosixInitializeRuntime() {
  std::setlocale(LC_COLLATE, "");
  std::setlocale(LC_CTYPE, "");
}

}  // namespace handover

/*
 * Runs test bodies in forked children and brings their results back as exit codes. A child leaves
 * through _exit, so it never returns into the test runner it was copied from. WaitForChild
 * collects the code in the parent.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/child_process.h"

namespace handover::testutil {

bool ChildProcessesSupported() { return true; }

namespace {

[[noreturn]] void RunAndExit(const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    _exit(99);
  }
  _exit(0);
}

int WaitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal may interrupt the wait; only other errors end it.
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int RunInChild(const std::function<void()>& body) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) RunAndExit(body);
  return WaitForChild(pid);
}

std::vector<int> RunInChildrenAtOnce(int count, const std::function<void(int)>& body) {
  // Each child blocks reading the pipe until the parent closes its end.
  int gate[2];
  if (pipe(gate) != 0) return {};
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      // While a child kept its copy of the write end, no read would see the end of the pipe.
      close(gate[1]);
      char byte;
      while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      close(gate[0]);
      RunAndExit([&body, i] { body(i); });
    }
    if (pid > 0) children.push_back(pid);
  }
  close(gate[0]);
  // With the children's copies closed too, every read now returns 0 and the bodies start.
  close(gate[1]);
  std::vector<int> codes;
  for (pid_t pid : children) codes.push_back(WaitForChild(pid));
  // One failed fork voids the results, but only after the started children have been waited for.
  if (static_cast<int>(children.size()) != count) return {};
  return codes;
}

void EndProcessAbruptly(int exit_code) { _exit(exit_code); }

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

}  // namespace handover::testutil

namespace handover::testutil {

bool LimitFileSize(unsigned long bytes) {
  // The write then fails with EFBIG instead of ending the process.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {bytes, bytes};
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

}  // namespace handover::testutil

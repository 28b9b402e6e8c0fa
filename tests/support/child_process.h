// The few operating-system calls that crash and hostile-input tests need
// beyond std::filesystem: a child process that can die at any moment, and
// special files.
#ifndef HANDOVER_TESTS_SUPPORT_CHILD_PROCESS_H_
#define HANDOVER_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <functional>
#include <string>
#include <vector>

namespace handover::testutil {

// True where the functions below work (not on Windows).
bool ChildProcessesSupported();

// Runs `body` in a forked child and waits for it. The result is the child's
// exit code, or -1 when it did not exit normally (or could not start). The
// child ends with exit code 0 after `body`, 99 when `body` throws.
int RunInChild(const std::function<void()>& body);

// Runs `body(i)` for every i below `count`, each in a forked child, all let
// go at one moment once every child is there, and waits for them all. The
// results are their exit codes as RunInChild gives them (empty when the
// children could not start).
std::vector<int> RunInChildrenAtOnce(int count, const std::function<void(int)>& body);

// Ends the current process at once: no destructors, no buffers flushed, as a
// crash would.
[[noreturn]] void EndProcessAbruptly(int exit_code);

// Creates a named pipe; false when it cannot.
bool MakeFifo(const std::string& path);

// From now on no file of this process may grow beyond `bytes`: a write
// beyond fails (for a child process only). False when it cannot be set.
bool LimitFileSize(unsigned long bytes);

}  // namespace handover::testutil

#endif  // HANDOVER_TESTS_SUPPORT_CHILD_PROCESS_H_

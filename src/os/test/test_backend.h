// A backend for tests only (never linked into the program). It wraps the
// native backend, logs every call, and can fail the k-th call of chosen
// kinds or stop the run there, as if the process had died: from then on no
// call has any effect. It can also stand in for the process calls, so that
// the program body runs inside a test.
#ifndef HANDOVER_OS_TEST_TEST_BACKEND_H_
#define HANDOVER_OS_TEST_TEST_BACKEND_H_

#include <cstdint>
#include <string>
#include <vector>

namespace handover::fake {

enum CallKind : unsigned {
  kFileExists = 1u << 0,
  kRemoveFile = 1u << 1,
  kRenameNoReplace = 1u << 2,
  kRemoveEmptyDirectory = 1u << 3,
  kReadWholeFile = 1u << 4,
  kCreateAndWriteFile = 1u << 5,
  kClearFileAttributes = 1u << 6,
  kHoldFile = 1u << 7,
  kReadHeldFile = 1u << 8,
  kDeleteHeldFile = 1u << 9,
  // Logged, never hit by a plan: a process that dies has its files closed.
  kReleaseHeldFile = 1u << 10,
  kFileSystemCalls = (1u << 11) - 1,
  // The calls that only the client library makes.
  kFileIdentityOf = 1u << 20,
  kFlushFile = 1u << 21,
  kFlushDirectory = 1u << 22,
  kMakeDirectory = 1u << 23,
  kCopyWholeFile = 1u << 24,
  kStartProcessSuspended = 1u << 25,
  kResumeProcess = 1u << 26,
  kOpenWaitableProcess = 1u << 27,
  kWaitForProcess = 1u << 28,
  kCopyFilePermissions = 1u << 29,
  kClientCalls = kFileSystemCalls | (((1u << 30) - 1) & ~((1u << 20) - 1)),
};

const char* CallKindName(unsigned kind);

struct CallRecord {
  unsigned kind;
  std::string path;   // the first path the call was given
  std::string path2;  // the new name of a rename
  bool faulted;       // failed or stopped by the plan
};

enum class FaultAction { kFail, kStop };

struct FaultPlan {
  unsigned kinds = 0;  // which calls count; 0 = no fault
  long k = 0;          // the k-th counted call (from 1) is hit
  FaultAction action = FaultAction::kFail;
};

// What the stand-in process calls saw.
struct FakeProcessLog {
  std::vector<std::int32_t> opened_pids;
  int terminated = 0;
  int closed = 0;
  std::vector<unsigned> pauses;
  std::vector<std::string> shell_targets;
  std::vector<std::string> script_command_lines;
  std::vector<std::string> script_directories;
  std::vector<std::string> error_boxes;
  // The helper that the client library started (suspended) and let run.
  std::vector<std::string> started_programs;
  std::vector<std::string> started_command_lines;
  int resumed = 0;
};

// Thrown by the stand-in for ending the process.
struct ProcessEnded {
  int exit_code;
};

struct FakeProcessSetup {
  std::string module_path;   // the program's own path; empty: it cannot be learned
  std::string command_line;  // the full command line
  bool process_opens = true;
  bool script_starts = true;
  int module_path_error = 0;  // the system's error code for an empty module_path
  bool helper_starts = true;
  // Whether the helper that OpenWaitableProcess finds still runs: a wait
  // for it then times out.
  bool helper_runs = false;
  std::int32_t own_pid = 4242;  // this program's process id
};

// Installs the backend with no fault and empty logs; Uninstall restores
// the native one.
void InstallTestBackend();
void UninstallTestBackend();
void SetFaultPlan(const FaultPlan& plan);
// Called with the call that the plan hits, before it is let through or not;
// a crash test can end the process there.
void SetFaultHook(void (*hook)(const CallRecord& call));
// From now on the process calls are stand-ins as set up here.
void FakeProcesses(const FakeProcessSetup& setup);

const std::vector<CallRecord>& RecordedCalls();
const FakeProcessLog& ProcessLog();
bool FaultHappened();

}  // namespace handover::fake

#endif  // HANDOVER_OS_TEST_TEST_BACKEND_H_

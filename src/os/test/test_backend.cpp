/*
 * Wraps the native OS operations for tests, so that calls can be logged, made to fail at a chosen
 * point, or answered from a fake setup without touching real processes. File operations pass
 * through Admit, which applies the fault plan and writes the call record. Process and shell
 * operations look at fake_processes instead, and those for the helper process mostly do both. All
 * wrappers share one static State, which is reset when the backend is installed or removed, so a
 * test installs first, then sets its plan or fake processes, and reads the logs before removal.
 */
#include "os/test/test_backend.h"

#include "os/os.h"
#include "os/os_ops.h"

namespace handover::fake {
namespace {

// Access denied on Windows (EIO on POSIX): the error a real file held by
// another program gives.
constexpr int kInjectedError = 5;

struct State {
  FaultPlan plan;
  // Counts the calls of the plan's kinds; the one that brings it to plan.k is hit.
  long counted = 0;
  // Set by a kStop fault. From then on Admit refuses every call, as if the process had died, until
  // a new plan is set or the state is reset.
  bool stopped = false;
  // Stays set after the hit, so a test can tell whether the run ever reached the planned call.
  bool faulted = false;
  bool fake_processes = false;
  FakeProcessSetup setup;
  FakeProcessLog log;
  std::vector<CallRecord> calls;
  void (*fault_hook)(const CallRecord& call) = nullptr;
};

State& S() {
  static State state;
  return state;
}

// Logs the call and decides whether it may go through to the real backend.
bool Admit(unsigned kind, const std::string& path, const std::string& path2 = std::string()) {
  State& s = S();
  bool hit = false;
  // The increment comes last, so only calls of the planned kinds count, and none after a stop. The
  // match is exact: with k 3 the third such call fails and the fourth goes through again, unless
  // the action was kStop.
  if (!s.stopped && s.plan.kinds != 0 && (s.plan.kinds & kind) != 0 && ++s.counted == s.plan.k) {
    hit = true;
    s.faulted = true;
    if (s.plan.action == FaultAction::kStop) s.stopped = true;
  }
  // Refused calls are logged too. The flag in the last record is what FakeLastSystemError goes by.
  s.calls.push_back(CallRecord{kind, path, path2, hit || s.stopped});
  // Runs for the planned call alone, not for those refused after a stop. The record lives in
  // `calls` and may move when another call is logged.
  if (hit && s.fault_hook != nullptr) s.fault_hook(s.calls.back());
  return !hit && !s.stopped;
}

// The wrappers call through this table rather than the installed one, which holds the wrappers
// themselves.
const OsOps& Native() { return NativeOsOps(); }

bool FakeFileExists(const std::string& p) {
  // The && stops a refused call before it reaches the disk, and the caller just sees false. Other
  // wrappers without an error parameter do the same.
  return Admit(kFileExists, p) && Native().file_exists(p);
}
bool FakeRemoveFile(const std::string& p) {
  return Admit(kRemoveFile, p) && Native().remove_file(p);
}
bool FakeRenameNoReplace(const std::string& a, const std::string& b) {
  return Admit(kRenameNoReplace, a, b) && Native().rename_no_replace(a, b);
}
bool FakeRemoveEmptyDirectory(const std::string& p) {
  return Admit(kRemoveEmptyDirectory, p) && Native().remove_empty_directory(p);
}
bool FakeReadWholeFile(const std::string& p, std::string* out, int* error) {
  if (!Admit(kReadWholeFile, p)) {
    // Emptied on a refusal, so that no text from an earlier read is left for the caller.
    out->clear();
    *error = kInjectedError;
    return false;
  }
  return Native().read_whole_file(p, out, error);
}
WriteResult FakeCreateAndWriteFile(const std::string& p, const std::string& data, int* error) {
  if (!Admit(kCreateAndWriteFile, p)) {
    *error = kInjectedError;
    // A refusal is reported as a failed creation, not a failed write, because nothing was put on
    // the disk.
    return WriteResult::kCreateFailed;
  }
  return Native().create_and_write_file(p, data, error);
}
void FakeClearFileAttributes(const std::string& p) {
  // This operation returns nothing, so a refusal shows only in the call record.
  if (Admit(kClearFileAttributes, p)) Native().clear_file_attributes(p);
}
HeldFile FakeHoldFile(const std::string& p, bool for_deletion, int* error) {
  if (!Admit(kHoldFile, p)) {
    *error = kInjectedError;
    return HeldFile();
  }
  return Native().hold_file(p, for_deletion, error);
}
bool FakeReadHeldFile(const HeldFile& file, std::string* out, int* error) {
  // A held file is known by its handle, so the record has no path.
  if (!Admit(kReadHeldFile, std::string())) {
    out->clear();
    *error = kInjectedError;
    return false;
  }
  return Native().read_held_file(file, out, error);
}
bool FakeDeleteHeldFile(const HeldFile& file, const std::string& p) {
  return Admit(kDeleteHeldFile, p) && Native().delete_held_file(file, p);
}
void FakeReleaseHeldFile(const HeldFile& file) {
  // Logged, but never hit by a plan: it runs in a destructor, and a process
  // that dies has its files closed too.
  S().calls.push_back(CallRecord{kReleaseHeldFile, std::string(), std::string(), false});
  // The real handle is released even after a stop, so the test process itself doesn't keep the
  // file open.
  Native().release_held_file(file);
}

// This wrapper and those down to FakeShowErrorBox don't go through Admit: no fault plan hits them,
// they leave no call record, and fake_processes alone decides.
std::string FakeOwnModulePath(int* error) {
  if (!S().fake_processes) return Native().own_module_path(error);
  // An empty module_path stands for failure, and only then is the error written.
  if (S().setup.module_path.empty()) *error = S().setup.module_path_error;
  return S().setup.module_path;
}
std::string FakeProcessCommandLine() {
  return S().fake_processes ? S().setup.command_line : Native().process_command_line();
}
ProcessHandle FakeOpenCallerProcess(std::int32_t pid) {
  if (!S().fake_processes) return Native().open_caller_process(pid);
  S().log.opened_pids.push_back(pid);
  ProcessHandle process;
  process.pid = pid;
  process.open = S().setup.process_opens;
  return process;
}
std::int32_t FakeCurrentProcessId() {
  return S().fake_processes ? S().setup.own_pid : Native().current_process_id();
}
bool FakeTerminateCallerProcess(const ProcessHandle& process) {
  if (!S().fake_processes) return Native().terminate_caller_process(process);
  // Only counted: no process is ended, and the caller is told it worked.
  ++S().log.terminated;
  return true;
}
void FakeCloseProcess(const ProcessHandle& process) {
  if (!S().fake_processes) return Native().close_process(process);
  ++S().log.closed;
}
void FakePauseMilliseconds(unsigned ms) {
  if (!S().fake_processes) return Native().pause_milliseconds(ms);
  // The length is noted without waiting, so pauses cost a test no time.
  S().log.pauses.push_back(ms);
}
bool FakeShellOpen(const std::string& target) {
  if (!S().fake_processes) return Native().shell_open(target);
  S().log.shell_targets.push_back(target);
  return true;
}
bool FakeStartHiddenScript(const std::string& command_line, const std::string& directory) {
  if (!S().fake_processes) return Native().start_hidden_script(command_line, directory);
  S().log.script_command_lines.push_back(command_line);
  S().log.script_directories.push_back(directory);
  return S().setup.script_starts;
}
void FakeEndProcess(int exit_code) {
  if (!S().fake_processes) Native().end_process(exit_code);
  // With fake processes the exception takes the place of the process's end: the code after the
  // call doesn't run, and the test can catch it and read the exit code.
  throw ProcessEnded{exit_code};
}
void FakeShowErrorBox(const std::string& text) {
  if (!S().fake_processes) return Native().show_error_box(text);
  S().log.error_boxes.push_back(text);
}

FileIdentity FakeFileIdentityOf(const std::string& p) {
  if (!Admit(kFileIdentityOf, p)) {
    FileIdentity identity;
    // The error travels inside the result, since this operation has no error parameter.
    identity.error = kInjectedError;
    return identity;
  }
  return Native().file_identity_of(p);
}
bool FakeFlushFile(const std::string& p, int* error) {
  if (!Admit(kFlushFile, p)) {
    *error = kInjectedError;
    return false;
  }
  return Native().flush_file(p, error);
}
bool FakeFlushDirectory(const std::string& p) {
  return Admit(kFlushDirectory, p) && Native().flush_directory(p);
}
bool FakeMakeDirectory(const std::string& p, int* error) {
  if (!Admit(kMakeDirectory, p)) {
    *error = kInjectedError;
    return false;
  }
  return Native().make_directory(p, error);
}
bool FakeCopyWholeFile(const std::string& a, const std::string& b, int* error) {
  if (!Admit(kCopyWholeFile, a, b)) {
    *error = kInjectedError;
    return false;
  }
  return Native().copy_whole_file(a, b, error);
}
bool FakeCopyFilePermissions(const std::string& a, const std::string& b) {
  return Admit(kCopyFilePermissions, a, b) && Native().copy_file_permissions(a, b);
}
// Gives the injected error only while the latest record is a refused call. Any logged call that
// goes through, a release included, brings back the real error. Asking logs nothing, so it doesn't
// change the next answer.
int FakeLastSystemError() {
  const std::vector<CallRecord>& calls = S().calls;
  if (!calls.empty() && calls.back().faulted) return kInjectedError;
  return Native().last_system_error();
}

// A process id that no real process has, for the stand-in helper.
constexpr std::int32_t kFakeHelperPid = 0x7FFFFFF0;

bool FakeStartProcessSuspended(const std::string& program, const std::string& command_line,
                               const std::string& directory, ProcessHandle* process, int* error) {
  if (!Admit(kStartProcessSuspended, program, command_line)) {
    *error = kInjectedError;
    return false;
  }
  if (!S().fake_processes) {
    return Native().start_process_suspended(program, command_line, directory, process, error);
  }
  S().log.started_programs.push_back(program);
  S().log.started_command_lines.push_back(command_line);
  // The attempt is logged before this failure, so a test can see what would have been started. A
  // refusal by the fault plan leaves no such entry.
  if (!S().setup.helper_starts) {
    *error = kInjectedError;
    return false;
  }
  *process = ProcessHandle();
  process->open = true;
  process->pid = kFakeHelperPid;
  // Nonzero until FakeResumeProcess sets it back to 0.
  process->thread = 1;
  return true;
}
bool FakeResumeProcess(ProcessHandle* process, int* error) {
  if (!Admit(kResumeProcess, std::to_string(process->pid))) {
    *error = kInjectedError;
    return false;
  }
  if (!S().fake_processes) return Native().resume_process(process, error);
  ++S().log.resumed;
  process->thread = 0;
  return true;
}
ProcessHandle FakeOpenWaitableProcess(std::int32_t pid) {
  if (!Admit(kOpenWaitableProcess, std::to_string(pid))) return ProcessHandle();
  if (!S().fake_processes) return Native().open_waitable_process(pid);
  ProcessHandle process;
  process.pid = pid;
  process.open = pid == kFakeHelperPid && S().setup.helper_runs;
  return process;
}
std::uint64_t FakeProcessStartTime(const ProcessHandle& process) {
  if (!S().fake_processes) return Native().process_start_time(process);
  // The helper's start time is a fixed 1, so repeated queries agree; anything else gets 0.
  return process.open && process.pid == kFakeHelperPid ? 1 : 0;
}
bool FakeWaitForProcess(const ProcessHandle& process, unsigned timeout_ms) {
  if (!Admit(kWaitForProcess, std::to_string(process.pid))) return false;
  if (!S().fake_processes) return Native().wait_for_process(process, timeout_ms);
  // False means still running and comes back at once, whatever the timeout. A refused wait gives
  // the same answer.
  return !(process.open && S().setup.helper_runs);
}

OsOps MakeOps() {
  // Starting from a copy of the native table leaves each operation not replaced below working on
  // the real system.
  OsOps ops = Native();
  ops.file_exists = FakeFileExists;
  ops.remove_file = FakeRemoveFile;
  ops.rename_no_replace = FakeRenameNoReplace;
  ops.remove_empty_directory = FakeRemoveEmptyDirectory;
  ops.read_whole_file = FakeReadWholeFile;
  ops.create_and_write_file = FakeCreateAndWriteFile;
  ops.clear_file_attributes = FakeClearFileAttributes;
  ops.hold_file = FakeHoldFile;
  ops.read_held_file = FakeReadHeldFile;
  ops.delete_held_file = FakeDeleteHeldFile;
  ops.release_held_file = FakeReleaseHeldFile;
  ops.own_module_path = FakeOwnModulePath;
  ops.process_command_line = FakeProcessCommandLine;
  ops.open_caller_process = FakeOpenCallerProcess;
  ops.current_process_id = FakeCurrentProcessId;
  ops.terminate_caller_process = FakeTerminateCallerProcess;
  ops.close_process = FakeCloseProcess;
  ops.pause_milliseconds = FakePauseMilliseconds;
  ops.shell_open = FakeShellOpen;
  ops.start_hidden_script = FakeStartHiddenScript;
  ops.end_process = FakeEndProcess;
  ops.show_error_box = FakeShowErrorBox;
  ops.file_identity_of = FakeFileIdentityOf;
  ops.flush_file = FakeFlushFile;
  ops.flush_directory = FakeFlushDirectory;
  ops.make_directory = FakeMakeDirectory;
  ops.copy_whole_file = FakeCopyWholeFile;
  ops.copy_file_permissions = FakeCopyFilePermissions;
  ops.last_system_error = FakeLastSystemError;
  ops.start_process_suspended = FakeStartProcessSuspended;
  ops.resume_process = FakeResumeProcess;
  ops.open_waitable_process = FakeOpenWaitableProcess;
  ops.process_start_time = FakeProcessStartTime;
  ops.wait_for_process = FakeWaitForProcess;
  return ops;
}

}  // namespace

// Takes a single kind. A mask of several matches no case and gives "?", as does a kind that isn't
// listed.
const char* CallKindName(unsigned kind) {
  switch (kind) {
    case kFileExists:
      return "file_exists";
    case kRemoveFile:
      return "remove_file";
    case kRenameNoReplace:
      return "rename_no_replace";
    case kRemoveEmptyDirectory:
      return "remove_empty_directory";
    case kReadWholeFile:
      return "read_whole_file";
    case kCreateAndWriteFile:
      return "create_and_write_file";
    case kClearFileAttributes:
      return "clear_file_attributes";
    case kFileIdentityOf:
      return "file_identity_of";
    case kFlushFile:
      return "flush_file";
    case kFlushDirectory:
      return "flush_directory";
    case kMakeDirectory:
      return "make_directory";
    case kCopyWholeFile:
      return "copy_whole_file";
    case kStartProcessSuspended:
      return "start_process_suspended";
    case kResumeProcess:
      return "resume_process";
    case kOpenWaitableProcess:
      return "open_waitable_process";
    case kWaitForProcess:
      return "wait_for_process";
    case kHoldFile:
      return "hold_file";
    case kReadHeldFile:
      return "read_held_file";
    case kDeleteHeldFile:
      return "delete_held_file";
    case kReleaseHeldFile:
      return "release_held_file";
    case kCopyFilePermissions:
      return "copy_file_permissions";
    default:
      return "?";
  }
}

void InstallTestBackend() {
  // Static, because the installed pointer refers to this table after the function returns. It is
  // built once and reused by later installs.
  static const OsOps ops = MakeOps();
  S() = State();
  InstallOsOps(&ops);
}

void UninstallTestBackend() {
  InstallOsOps(nullptr);
  S() = State();
}

// Counting starts again from zero, so plan.k is relative to this call. The recorded calls and the
// hook are kept.
void SetFaultPlan(const FaultPlan& plan) {
  S().plan = plan;
  S().counted = 0;
  S().stopped = false;
  S().faulted = false;
}

void SetFaultHook(void (*hook)(const CallRecord& call)) { S().fault_hook = hook; }

// Stays in force until the backend is installed or removed again. The process log starts empty,
// while the recorded calls are kept.
void FakeProcesses(const FakeProcessSetup& setup) {
  S().fake_processes = true;
  S().setup = setup;
  S().log = FakeProcessLog();
}

// This and ProcessLog return the live logs, which later calls extend and a reset empties, so a
// test that compares two moments needs its own copy.
const std::vector<CallRecord>& RecordedCalls() { return S().calls; }
const FakeProcessLog& ProcessLog() { return S().log; }
bool FaultHappened() { return S().faulted; }

}  // namespace handover::fake

#include "os/test/fake_processes.h"

#include "os/os.h"
#include "os/os_ops.h"
#include "os/test/test_backend_internal.h"

namespace handover::fake {
namespace {

struct State {
  bool on = false;
  FakeProcessSetup setup;
  FakeProcessLog log;
  // A working copy of the setup's map: taking a variable erases it here and leaves the setup as
  // given.
  std::map<std::string, std::string> environment;
};

State& S() {
  static State state;
  return state;
}

// A process id that no real process has, for the stand-in helper.
constexpr std::int32_t kFakeHelperPid = 0x7FFFFFF0;

std::string OwnModulePath(int* error) {
  if (S().setup.module_path.empty()) *error = S().setup.module_path_error;
  return S().setup.module_path;
}
std::string ProcessCommandLine() { return S().setup.command_line; }
std::int32_t CurrentProcessId() { return S().setup.own_pid; }
ProcessHandle OpenCallerProcess(std::int32_t pid) {
  S().log.opened_pids.push_back(pid);
  ProcessHandle process;
  process.pid = pid;
  process.open = S().setup.process_opens;
  return process;
}
bool TerminateCallerProcess(const ProcessHandle&) {
  ++S().log.terminated;
  return true;
}
void CloseProcess(const ProcessHandle&) { ++S().log.closed; }
void PauseMilliseconds(unsigned ms) { S().log.pauses.push_back(ms); }
bool ShellOpen(const std::string& target, int* error) {
  S().log.shell_targets.push_back(target);
  if (S().setup.shell_refusals == 0) return true;
  // Counts down only from above zero: 2 refuses two calls and lets the third pass, while -1 stays
  // and refuses every one. Refused targets are logged too.
  if (S().setup.shell_refusals > 0) --S().setup.shell_refusals;
  *error = S().setup.shell_error;
  return false;
}
FileIdentity RunningExecutableIdentity() { return S().setup.running_executable; }
bool StartHiddenScript(const std::string& command_line, const std::string& directory) {
  S().log.script_command_lines.push_back(command_line);
  S().log.script_directories.push_back(directory);
  return S().setup.script_starts;
}
// The throw leaves the code under test without returning to it; the test has to catch ProcessEnded
// to read the exit code.
void EndProcess(int exit_code) { throw ProcessEnded{exit_code}; }
void ShowErrorBox(const std::string& text) { S().log.error_boxes.push_back(text); }

bool StartProcessSuspended(const std::string& program, const std::string& command_line,
                           const std::string&, const std::vector<std::string>& environment,
                           ProcessHandle* process, int* error) {
  S().log.started_programs.push_back(program);
  S().log.started_command_lines.push_back(command_line);
  S().log.started_environments.push_back(environment);
  if (!S().setup.helper_starts) {
    *error = kInjectedError;
    return false;
  }
  *process = ProcessHandle();
  process->open = true;
  process->pid = kFakeHelperPid;
  // Nonzero until ResumeProcess sets it to 0. Starting leaves helper_runs as it was, so with the
  // default setup a wait reports the helper as ended.
  process->thread = 1;
  return true;
}
bool ResumeProcess(ProcessHandle* process, int*) {
  ++S().log.resumed;
  process->thread = 0;
  return true;
}
ProcessHandle OpenWaitableProcess(std::int32_t pid) {
  ProcessHandle process;
  process.pid = pid;
  process.open = pid == kFakeHelperPid && S().setup.helper_runs;
  return process;
}
std::uint64_t ProcessStartTime(const ProcessHandle& process) {
  return process.open && process.pid == kFakeHelperPid ? 1 : 0;
}
bool WaitForProcess(const ProcessHandle& process, unsigned timeout_ms) {
  S().log.waits.push_back(timeout_ms);
  // Returns at once whatever the timeout: false, as if timed out, only for an open handle while
  // helper_runs is set.
  return !(process.open && S().setup.helper_runs);
}
bool EndNeverResumedProcess(const ProcessHandle& process) {
  if (!process.open || process.pid != kFakeHelperPid || !S().setup.helper_runs ||
      !S().setup.helper_never_resumed) {
    return false;
  }
  ++S().log.ended_never_resumed;
  // Later waits now succeed, OpenWaitableProcess gives a closed handle, and a second call here
  // returns false.
  S().setup.helper_runs = false;
  return true;
}

std::string TakeEnvironmentVariable(const std::string& name) {
  auto found = S().environment.find(name);
  if (found == S().environment.end()) return std::string();
  // Copied first, since erasing the entry destroys its string.
  std::string value = found->second;
  S().environment.erase(found);
  return value;
}

OsOps MakeStandIns() {
  OsOps ops = NativeOsOps();
  ops.own_module_path = OwnModulePath;
  ops.process_command_line = ProcessCommandLine;
  ops.current_process_id = CurrentProcessId;
  ops.open_caller_process = OpenCallerProcess;
  ops.terminate_caller_process = TerminateCallerProcess;
  ops.close_process = CloseProcess;
  ops.pause_milliseconds = PauseMilliseconds;
  ops.shell_open = ShellOpen;
  ops.running_executable_identity = RunningExecutableIdentity;
  ops.start_hidden_script = StartHiddenScript;
  ops.end_process = EndProcess;
  ops.show_error_box = ShowErrorBox;
  ops.start_process_suspended = StartProcessSuspended;
  ops.resume_process = ResumeProcess;
  ops.open_waitable_process = OpenWaitableProcess;
  ops.process_start_time = ProcessStartTime;
  ops.wait_for_process = WaitForProcess;
  ops.end_never_resumed_process = EndNeverResumedProcess;
  ops.take_environment_variable = TakeEnvironmentVariable;
  return ops;
}

}  // namespace

const OsOps& InnerOps() {
  static const OsOps stand_ins = MakeStandIns();
  // The table is built once, but the switch is read on every call, so callers must ask again
  // rather than keep the reference.
  return S().on ? stand_ins : NativeOsOps();
}

void ResetFakeProcesses() { S() = State(); }

void FakeProcesses(const FakeProcessSetup& setup) {
  S().on = true;
  S().setup = setup;
  S().log = FakeProcessLog();
  // Needed besides the setup, because the lookups read only this copy.
  S().environment = setup.environment;
}

const FakeProcessLog& ProcessLog() { return S().log; }
const std::map<std::string, std::string>& ProcessEnvironment() { return S().environment; }
std::int32_t FakeHelperPid() { return kFakeHelperPid; }

}  // namespace handover::fake

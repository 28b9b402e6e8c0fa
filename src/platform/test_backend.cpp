/*
 * Wraps the native table so that tests can make file calls fail, record them, and replace process
 * calls with fakes. File operations first pass through Admit, which logs the call and decides by
 * the fault plan whether the native function runs. Process operations look at one switch: off,
 * they go to the native backend; on, they answer from the setup and write to a log. All of this
 * lives in one shared state, which installing and uninstalling both reset, so plans, hooks and
 * fakes must be set after InstallTestBackend.
 */
#include "platform/test_backend.h"

#include "platform/platform_ops.h"

namespace handover::testing {
namespace {

// What a refused read or write reports through its error argument.
constexpr int kInjectedError = 5;

// Kept in one struct so that assigning a fresh State() resets everything at once.
struct State {
  FaultPlan plan;
  // Calls of the planned kinds seen since the plan was set; other kinds do not count.
  long counted = 0;
  // Once set, file calls of every kind are refused, not just the planned ones, until a new plan or
  // a reset.
  bool stopped = false;
  bool faulted = false;
  bool fake_processes = false;
  FakeProcessSetup setup;
  FakeProcessLog log;
  std::vector<CallRecord> calls;
  bool (*is_lead_byte)(unsigned char) = nullptr;
  void (*fault_hook)(const CallRecord& call) = nullptr;
};

// Built on first use, so it does not depend on the order in which static objects are initialized.
State& S() {
  static State state;
  return state;
}

// Logs the call and decides whether it may go through to the real backend.
bool Admit(unsigned kind, const std::string& path, const std::string& path2 = std::string()) {
  State& s = S();
  bool hit = false;
  // The increment stands last, so only calls of a planned kind are counted. With kinds set to
  // kRename and k at 3, reads in between are ignored and the third rename is hit. Unless the
  // action is kStop, the fourth goes through again, as the count has passed k.
  if (!s.stopped && s.plan.kinds != 0 && (s.plan.kinds & kind) != 0 && ++s.counted == s.plan.k) {
    hit = true;
    s.faulted = true;
    if (s.plan.action == FaultAction::kStop) s.stopped = true;
  }
  // Recorded before the hook runs and before the native call, so refused calls are in the list
  // too, marked as such.
  s.calls.push_back(CallRecord{kind, path, path2, hit || s.stopped});
  // The hook receives a reference into the list of calls, which is good only until another call is
  // recorded. It runs for the hit itself, not for the calls refused after a stop.
  if (hit && s.fault_hook != nullptr) s.fault_hook(s.calls.back());
  return !hit && !s.stopped;
}

const PlatformOps& Native() { return NativePlatformOps(); }

bool Exists(const std::string& p) { return Admit(kExists, p) && Native().file_exists(p); }
bool Remove(const std::string& p) { return Admit(kRemoveFile, p) && Native().remove_file(p); }
bool Rename(const std::string& a, const std::string& b) {
  return Admit(kRename, a, b) && Native().rename_no_replace(a, b);
}
bool RemoveDir(const std::string& p) {
  return Admit(kRemoveDirectory, p) && Native().remove_directory(p);
}
bool Read(const std::string& p, std::string* out, int* error) {
  if (!Admit(kReadFile, p)) {
    // A refused read leaves no earlier contents in the caller's buffer.
    out->clear();
    *error = kInjectedError;
    return false;
  }
  return Native().read_whole_file(p, out, error);
}
WriteResult Write(const std::string& p, const std::string& data, int* error) {
  if (!Admit(kWriteFile, p)) {
    *error = kInjectedError;
    // Refused before anything reaches the disk, hence a failed creation; an injected fault never
    // appears as kWriteFailed.
    return WriteResult::kCreateFailed;
  }
  return Native().create_and_write_file(p, data, error);
}
void ClearAttributes(const std::string& p) {
  if (Admit(kClearAttributes, p)) Native().clear_file_attributes(p);
}

bool LeadByte(unsigned char c) {
  return S().is_lead_byte != nullptr ? S().is_lead_byte(c) : Native().is_lead_byte(c);
}

std::string ModulePath() {
  return S().fake_processes ? S().setup.module_path : Native().own_module_path();
}
std::string CommandLine() {
  return S().fake_processes ? S().setup.command_line : Native().process_command_line();
}
ProcessHandle Open(std::int32_t pid) {
  if (!S().fake_processes) return Native().open_caller_process(pid);
  S().log.opened_pids.push_back(pid);
  ProcessHandle process;
  process.pid = pid;
  process.open = S().setup.process_opens;
  return process;
}
bool Terminate(const ProcessHandle& process) {
  if (!S().fake_processes) return Native().terminate_caller_process(process);
  ++S().log.terminated;
  return true;
}
void Close(const ProcessHandle& process) {
  if (!S().fake_processes) return Native().close_process(process);
  ++S().log.closed;
}
void Pause(unsigned ms) {
  if (!S().fake_processes) return Native().pause_milliseconds(ms);
  S().log.pauses.push_back(ms);
}
bool Shell(const std::string& target) {
  if (!S().fake_processes) return Native().shell_open(target);
  S().log.shell_targets.push_back(target);
  return true;
}
bool StartScript(const std::string& command_line, const std::string& directory) {
  if (!S().fake_processes) return Native().start_hidden_script(command_line, directory);
  S().log.script_command_lines.push_back(command_line);
  S().log.script_directories.push_back(directory);
  return S().setup.script_starts;
}
// With fakes on, the exception carries the exit code up to the test, so code in between must let
// it pass. With fakes off, the native call ends the process and the throw is not reached.
void End(int exit_code) {
  if (!S().fake_processes) Native().end_process(exit_code);
  throw ProcessEnded{exit_code};
}
void ErrorBox(const std::string& text) {
  if (!S().fake_processes) return Native().show_error_box(text);
  S().log.error_boxes.push_back(text);
}

// Starts as a copy of the native table, so operations not replaced below, such as comparing lines
// or full paths, stay native.
PlatformOps MakeOps() {
  PlatformOps ops = Native();
  ops.file_exists = Exists;
  ops.remove_file = Remove;
  ops.rename_no_replace = Rename;
  ops.remove_directory = RemoveDir;
  ops.read_whole_file = Read;
  ops.create_and_write_file = Write;
  ops.clear_file_attributes = ClearAttributes;
  ops.is_lead_byte = LeadByte;
  ops.own_module_path = ModulePath;
  ops.process_command_line = CommandLine;
  ops.open_caller_process = Open;
  ops.terminate_caller_process = Terminate;
  ops.close_process = Close;
  ops.pause_milliseconds = Pause;
  ops.shell_open = Shell;
  ops.start_hidden_script = StartScript;
  ops.end_process = End;
  ops.show_error_box = ErrorBox;
  return ops;
}

}  // namespace

const char* CallKindName(unsigned kind) {
  switch (kind) {
    case kExists:
      return "exists";
    case kRemoveFile:
      return "delete";
    case kRename:
      return "rename";
    case kRemoveDirectory:
      return "rmdir";
    case kReadFile:
      return "read";
    case kWriteFile:
      return "write";
    case kClearAttributes:
      return "clear-attributes";
    default:
      return "?";
  }
}

void InstallTestBackend() {
  static const PlatformOps ops = MakeOps();
  S() = State();
  InstallPlatformOps(&ops);
}

// Goes back to the native table, not to one that was installed before the test backend.
void UninstallTestBackend() {
  InstallPlatformOps(nullptr);
  S() = State();
}

// Restarts the count but keeps the recorded calls and the hook, so a test can set a second plan
// and still see the earlier calls.
void SetFaultPlan(const FaultPlan& plan) {
  S().plan = plan;
  S().counted = 0;
  S().stopped = false;
  S().faulted = false;
}

void SetFaultHook(void (*hook)(const CallRecord& call)) { S().fault_hook = hook; }

// Starts with an empty log each time; the fakes stay on until the backend is installed again or
// uninstalled.
void FakeProcesses(const FakeProcessSetup& setup) {
  S().fake_processes = true;
  S().setup = setup;
  S().log = FakeProcessLog();
}

void SetLeadByteTest(bool (*is_lead_byte)(unsigned char)) { S().is_lead_byte = is_lead_byte; }

// A reference to the live list: later calls show up in it, and a reset empties it.
const std::vector<CallRecord>& RecordedCalls() { return S().calls; }
const FakeProcessLog& ProcessLog() { return S().log; }
bool FaultHappened() { return S().faulted; }

// The bytes between the two ranges, 0xA0 to 0xDF, stand alone: 0x83 takes the next byte with it,
// 0xB1 does not.
bool IsCodePage932LeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace handover::testing

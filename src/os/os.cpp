// Dispatches every call of os.h through the installed table.
#include "os/os.h"

#include <cstdlib>
#include <utility>

#include "os/os_ops.h"

namespace handover {
namespace {
const OsOps* g_installed = nullptr;
}  // namespace

const OsOps& CurrentOsOps() { return g_installed != nullptr ? *g_installed : NativeOsOps(); }

const OsOps* InstallOsOps(const OsOps* ops) {
  const OsOps* previous = g_installed;
  g_installed = ops;
  return previous;
}

bool FileExists(const std::string& path) { return CurrentOsOps().file_exists(path); }
bool RemoveFile(const std::string& path) { return CurrentOsOps().remove_file(path); }
bool RenameNoReplace(const std::string& from, const std::string& to) {
  return CurrentOsOps().rename_no_replace(from, to);
}
bool RemoveEmptyDirectory(const std::string& path) {
  return CurrentOsOps().remove_empty_directory(path);
}
bool ReadWholeFile(const std::string& path, std::string* out, int* error) {
  return CurrentOsOps().read_whole_file(path, out, error);
}
WriteResult CreateAndWriteFile(const std::string& path, const std::string& data, int* error) {
  return CurrentOsOps().create_and_write_file(path, data, error);
}
void ClearFileAttributes(const std::string& path) { CurrentOsOps().clear_file_attributes(path); }
HeldFile HoldFile(const std::string& path, bool for_deletion, int* error) {
  return CurrentOsOps().hold_file(path, for_deletion, error);
}
bool ReadHeldFile(const HeldFile& file, std::string* out, int* error) {
  return CurrentOsOps().read_held_file(file, out, error);
}
bool DeleteHeldFile(const HeldFile& file, const std::string& path) {
  return CurrentOsOps().delete_held_file(file, path);
}
void ReleaseHeldFile(const HeldFile& file) { CurrentOsOps().release_held_file(file); }
std::string FullPathOf(const std::string& path) { return CurrentOsOps().full_path_of(path); }
std::string SystemErrorText(int code) { return CurrentOsOps().system_error_text(code); }
int InvalidNameErrorCode() { return CurrentOsOps().invalid_name_error_code(); }

std::string AnsiToUtf8(std::string text) { return CurrentOsOps().ansi_to_utf8(std::move(text)); }
int CompareTextLines(const std::string& a, const std::string& b) {
  return CurrentOsOps().compare_text_lines(a, b);
}
std::string CollationKeyOf(const std::string& line) {
  return CurrentOsOps().collation_key_of(line);
}
std::string ToBatchFileCodePage(const std::string& path) {
  return CurrentOsOps().to_batch_file_code_page(path);
}
const char* PathSeparators() { return CurrentOsOps().path_separators(); }

std::string OwnModulePath(int* error) { return CurrentOsOps().own_module_path(error); }
std::string ProcessCommandLine() { return CurrentOsOps().process_command_line(); }
void DescribeCodeAddress(const void* address, std::string* module_name, std::uintptr_t* offset) {
  CurrentOsOps().describe_code_address(address, module_name, offset);
}
ProcessHandle OpenCallerProcess(std::int32_t pid) {
  return CurrentOsOps().open_caller_process(pid);
}
bool TerminateCallerProcess(const ProcessHandle& process) {
  return CurrentOsOps().terminate_caller_process(process);
}
void CloseProcess(const ProcessHandle& process) { CurrentOsOps().close_process(process); }
void PauseMilliseconds(unsigned ms) { CurrentOsOps().pause_milliseconds(ms); }
bool ShellOpen(const std::string& target) { return CurrentOsOps().shell_open(target); }
bool StartHiddenScript(const std::string& command_line, const std::string& directory) {
  return CurrentOsOps().start_hidden_script(command_line, directory);
}
void EndProcess(int exit_code) {
  CurrentOsOps().end_process(exit_code);
  std::abort();  // a backend's end_process never returns
}
void ShowErrorBox(const std::string& text) { CurrentOsOps().show_error_box(text); }
void InitializeRuntime() { CurrentOsOps().initialize_runtime(); }

FileIdentity FileIdentityOf(const std::string& path) {
  return CurrentOsOps().file_identity_of(path);
}
bool FlushFile(const std::string& path, int* error) {
  return CurrentOsOps().flush_file(path, error);
}
bool FlushDirectory(const std::string& path) { return CurrentOsOps().flush_directory(path); }
bool MakeDirectory(const std::string& path, int* error) {
  return CurrentOsOps().make_directory(path, error);
}
bool CopyWholeFile(const std::string& from, const std::string& to, int* error) {
  return CurrentOsOps().copy_whole_file(from, to, error);
}
bool CopyFilePermissions(const std::string& from, const std::string& to) {
  return CurrentOsOps().copy_file_permissions(from, to);
}
bool IsAbsolutePath(const std::string& path) { return CurrentOsOps().is_absolute_path(path); }
bool ToAnsiExactly(const std::string& utf8, std::string* ansi) {
  return CurrentOsOps().to_ansi_exactly(utf8, ansi);
}
std::int32_t CurrentProcessId() { return CurrentOsOps().current_process_id(); }
int LastSystemError() { return CurrentOsOps().last_system_error(); }
bool StartProcessSuspended(const std::string& program, const std::string& command_line,
                           const std::string& directory, ProcessHandle* process, int* error) {
  return CurrentOsOps().start_process_suspended(program, command_line, directory, process, error);
}
bool ResumeProcess(ProcessHandle* process, int* error) {
  return CurrentOsOps().resume_process(process, error);
}
ProcessHandle OpenWaitableProcess(std::int32_t pid) {
  return CurrentOsOps().open_waitable_process(pid);
}
std::uint64_t ProcessStartTime(const ProcessHandle& process) {
  return CurrentOsOps().process_start_time(process);
}
bool WaitForProcess(const ProcessHandle& process, unsigned timeout_ms) {
  return CurrentOsOps().wait_for_process(process, timeout_ms);
}

}  // namespace handover

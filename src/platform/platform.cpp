// Dispatches every call of platform.h through the installed table.
#include "platform/platform.h"

#include <cstdlib>

#include "platform/platform_ops.h"

namespace handover {
namespace {
// Null means that no table is installed and calls go to the native one. The pointer is only
// borrowed, so a table must outlive the time it is installed.
const PlatformOps* g_installed = nullptr;
}  // namespace

// Looked up anew for each call and never cached, so a swapped table takes effect with the very
// next call.
const PlatformOps& CurrentPlatformOps() {
  return g_installed != nullptr ? *g_installed : NativePlatformOps();
}

// Hands back the table it replaces so that a caller can put it back later. The first installation
// returns null, and installing that null again brings the native table back.
const PlatformOps* InstallPlatformOps(const PlatformOps* ops) {
  const PlatformOps* previous = g_installed;
  g_installed = ops;
  return previous;
}

bool FileExistsAt(const std::string& path) { return CurrentPlatformOps().file_exists(path); }
bool RemoveFile(const std::string& path) { return CurrentPlatformOps().remove_file(path); }
bool RenameNoReplace(const std::string& from, const std::string& to) {
  return CurrentPlatformOps().rename_no_replace(from, to);
}
bool RemoveEmptyDirectory(const std::string& path) {
  return CurrentPlatformOps().remove_directory(path);
}
bool ReadWholeFile(const std::string& path, std::string* out, int* error) {
  return CurrentPlatformOps().read_whole_file(path, out, error);
}
// The result keeps a file that could not be created apart from one that could not be filled:
// TStringList::SaveToFile raises a different error for each.
WriteResult CreateAndWriteFile(const std::string& path, const std::string& data, int* error) {
  return CurrentPlatformOps().create_and_write_file(path, data, error);
}
void ClearFileAttributes(const std::string& path) {
  CurrentPlatformOps().clear_file_attributes(path);
}
std::string FullPathOf(const std::string& path) { return CurrentPlatformOps().full_path_of(path); }
std::string SystemErrorText(int code) { return CurrentPlatformOps().system_error_text(code); }

// Only the sign of the result counts: TStringList::Sort asks whether it is below zero.
int CompareTextLines(const std::string& a, const std::string& b) {
  return CurrentPlatformOps().compare_text_lines(a, b);
}
// Keys compared byte by byte must order lines just as CompareTextLines does, since
// TStringList::Sort picks one way or the other by the size of the list.
std::string CollationKeyOf(const std::string& line) {
  return CurrentPlatformOps().collation_key_of(line);
}
// TStringList::NameLength asks this while it looks for "=", and skips the byte after a lead byte.
bool IsLeadByteChar(unsigned char c) { return CurrentPlatformOps().is_lead_byte(c); }
std::string ToBatchFileCodePage(const std::string& path) {
  return CurrentPlatformOps().to_batch_file_code_page(path);
}
const char* PathSeparators() { return CurrentPlatformOps().path_separators(); }

std::string OwnModulePath() { return CurrentPlatformOps().own_module_path(); }
std::string ProcessCommandLine() { return CurrentPlatformOps().process_command_line(); }
void DescribeCodeAddress(const void* address, std::string* module_name, std::uintptr_t* offset) {
  CurrentPlatformOps().describe_code_address(address, module_name, offset);
}
ProcessHandle OpenCallerProcess(std::int32_t pid) {
  return CurrentPlatformOps().open_caller_process(pid);
}
bool TerminateCallerProcess(const ProcessHandle& process) {
  return CurrentPlatformOps().terminate_caller_process(process);
}
void CloseProcess(const ProcessHandle& process) { CurrentPlatformOps().close_process(process); }
void PauseMilliseconds(unsigned ms) { CurrentPlatformOps().pause_milliseconds(ms); }
bool ShellOpen(const std::string& target) { return CurrentPlatformOps().shell_open(target); }
bool StartHiddenScript(const std::string& command_line, const std::string& directory) {
  return CurrentPlatformOps().start_hidden_script(command_line, directory);
}
// The test backend leaves its end_process by throwing ProcessEnded, which passes through here
// before the abort is reached.
void EndProcess(int exit_code) {
  CurrentPlatformOps().end_process(exit_code);
  std::abort();  // a backend's end_process never returns
}
void ShowErrorBox(const std::string& text) { CurrentPlatformOps().show_error_box(text); }
void InitializeRuntime() { CurrentPlatformOps().initialize_runtime(); }

}  // namespace handover

// The Windows backend: the Windows calls themselves.
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "os/os_ops.h"

namespace handover {
namespace {

bool Win32FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Win32RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool Win32RenameNoReplace(const std::string& from, const std::string& to) {
  // Without flags MoveFileA never replaces an existing file.
  return MoveFileA(from.c_str(), to.c_str()) != 0;
}

bool Win32RemoveEmptyDirectory(const std::string& path) {
  return RemoveDirectoryA(path.c_str()) != 0;
}

bool Win32ReadWholeFile(const std::string& path, std::string* out, int* error) {
  out->clear();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) {
    *error = static_cast<int>(GetLastError());
    CloseHandle(file);
    return false;
  }
  if (size.QuadPart >= (static_cast<LONGLONG>(1) << 31)) {
    *error = ERROR_FILE_TOO_LARGE;
    CloseHandle(file);
    return false;
  }
  std::string buffer(static_cast<size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  if (!buffer.empty() &&
      !ReadFile(file, &buffer[0], static_cast<DWORD>(buffer.size()), &got, nullptr)) {
    got = 0;
  }
  buffer.resize(got);  // keep what was delivered
  CloseHandle(file);
  *out = std::move(buffer);
  return true;
}

WriteResult Win32CreateAndWriteFile(const std::string& path, const std::string& data, int* error) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = static_cast<int>(GetLastError());
    return WriteResult::kCreateFailed;
  }
  DWORD written = 0;
  BOOL ok = data.empty() ||
            WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == data.size() ? WriteResult::kOk : WriteResult::kWriteFailed;
}

void Win32ClearFileAttributes(const std::string& path) { SetFileAttributesA(path.c_str(), 0); }

std::string Win32FullPathOf(const std::string& path) {
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    char* file_part = nullptr;
    DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(),
                               &file_part);
    if (n == 0) return path;
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

std::string Win32SystemErrorText(int code) {
  char buffer[256];
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      nullptr, static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
  return std::string(buffer, n);
}

int Win32CompareTextLines(const std::string& a, const std::string& b) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                        b.data(), static_cast<int>(b.size())) -
         2;
}

std::string Win32CollationKeyOf(const std::string& line) {
  // Sort keys order exactly as CompareStringA does with the same flags.
  const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
  int n = LCMapStringA(LOCALE_USER_DEFAULT, flags, line.data(), static_cast<int>(line.size()),
                       nullptr, 0);
  std::string key(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    n = LCMapStringA(LOCALE_USER_DEFAULT, flags, line.data(), static_cast<int>(line.size()),
                     &key[0], n);
  }
  // The key ends in a zero byte; std::string order needs it gone.
  while (!key.empty() && key.back() == '\0') key.pop_back();
  return key;
}

bool Win32IsLeadByte(unsigned char c) { return IsDBCSLeadByteEx(CP_ACP, c) != 0; }

std::string Win32ToBatchFileCodePage(const std::string& path) {
  UINT ansi = GetACP();
  UINT oem = GetOEMCP();
  if (ansi == oem || path.empty()) return path;
  int wide_length = MultiByteToWideChar(ansi, MB_ERR_INVALID_CHARS, path.data(),
                                        static_cast<int>(path.size()), nullptr, 0);
  if (wide_length <= 0) return path;
  std::wstring wide(static_cast<size_t>(wide_length), L'\0');
  MultiByteToWideChar(ansi, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                      &wide[0], wide_length);
  BOOL used_default = FALSE;
  int oem_length = WideCharToMultiByte(oem, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length, nullptr,
                                       0, nullptr, &used_default);
  if (oem_length <= 0 || used_default) return path;
  std::string converted(static_cast<size_t>(oem_length), '\0');
  WideCharToMultiByte(oem, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length, &converted[0],
                      oem_length, nullptr, &used_default);
  if (used_default) return path;
  // Only an exact round trip counts: no best fit slipped through.
  int back_length =
      MultiByteToWideChar(oem, MB_ERR_INVALID_CHARS, converted.data(), oem_length, nullptr, 0);
  std::wstring back(static_cast<size_t>(back_length > 0 ? back_length : 0), L'\0');
  if (back_length > 0) {
    MultiByteToWideChar(oem, MB_ERR_INVALID_CHARS, converted.data(), oem_length, &back[0],
                        back_length);
  }
  return back == wide ? converted : path;
}

const char* Win32PathSeparators() { return "\\:"; }

std::string Win32OwnModulePath() {
  // Ask again with more room until the whole path fits: a cut path would
  // name another file.
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    DWORD n = GetModuleFileNameA(GetModuleHandleA(nullptr), buffer.data(),
                                 static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return std::string(buffer.data(), n);
    if (buffer.size() >= 65536) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

std::string Win32ProcessCommandLine() { return GetCommandLineA(); }

void Win32DescribeCodeAddress(const void* address, std::string* module_name,
                              std::uintptr_t* offset) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), &module)) {
    module = GetModuleHandleA(nullptr);
  }
  char buffer[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(module, buffer, sizeof buffer);
  std::string path(buffer, n < sizeof buffer ? n : 0);
  size_t cut = path.find_last_of("\\:");
  *module_name = cut == std::string::npos ? path : path.substr(cut + 1);
  *offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module);
}

ProcessHandle Win32OpenCallerProcess(std::int32_t pid) {
  ProcessHandle process;
  process.pid = pid;
  // PROCESS_ALL_ACCESS as the older headers define it: the newer, larger
  // value is refused by systems before Vista.
  HANDLE handle = OpenProcess(0x1F0FFF, FALSE, static_cast<DWORD>(pid));
  if (handle != nullptr) {
    process.open = true;
    process.os = reinterpret_cast<std::intptr_t>(handle);
  }
  return process;
}

bool Win32TerminateCallerProcess(const ProcessHandle& process) {
  return process.open && TerminateProcess(reinterpret_cast<HANDLE>(process.os), 0) != 0;
}

void Win32CloseProcess(const ProcessHandle& process) {
  if (process.open) CloseHandle(reinterpret_cast<HANDLE>(process.os));
}

void Win32PauseMilliseconds(unsigned ms) { Sleep(ms); }

bool Win32ShellOpen(const std::string& target) {
  HINSTANCE result =
      ShellExecuteA(nullptr, nullptr, target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

bool Win32StartHiddenScript(const std::string& command_line, const std::string& directory) {
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info;
  ZeroMemory(&info, sizeof info);
  std::vector<char> writable(command_line.begin(), command_line.end());
  writable.push_back('\0');
  if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, IDLE_PRIORITY_CLASS,
                      nullptr, directory.c_str(), &startup, &info)) {
    return false;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

[[noreturn]] void Win32EndProcess(int exit_code) { std::exit(exit_code); }

void Win32ShowErrorBox(const std::string& text) {
  MessageBoxA(nullptr, text.c_str(), "Application Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

int Win32InvalidNameErrorCode() { return ERROR_INVALID_NAME; }

void Win32InitializeRuntime() {}

const OsOps kWin32Ops = {
    .file_exists = Win32FileExists,
    .remove_file = Win32RemoveFile,
    .rename_no_replace = Win32RenameNoReplace,
    .remove_empty_directory = Win32RemoveEmptyDirectory,
    .read_whole_file = Win32ReadWholeFile,
    .create_and_write_file = Win32CreateAndWriteFile,
    .clear_file_attributes = Win32ClearFileAttributes,
    .full_path_of = Win32FullPathOf,
    .system_error_text = Win32SystemErrorText,
    .invalid_name_error_code = Win32InvalidNameErrorCode,
    .compare_text_lines = Win32CompareTextLines,
    .collation_key_of = Win32CollationKeyOf,
    .is_lead_byte = Win32IsLeadByte,
    .to_batch_file_code_page = Win32ToBatchFileCodePage,
    .path_separators = Win32PathSeparators,
    .own_module_path = Win32OwnModulePath,
    .process_command_line = Win32ProcessCommandLine,
    .describe_code_address = Win32DescribeCodeAddress,
    .open_caller_process = Win32OpenCallerProcess,
    .terminate_caller_process = Win32TerminateCallerProcess,
    .close_process = Win32CloseProcess,
    .pause_milliseconds = Win32PauseMilliseconds,
    .shell_open = Win32ShellOpen,
    .start_hidden_script = Win32StartHiddenScript,
    .end_process = Win32EndProcess,
    .show_error_box = Win32ShowErrorBox,
    .initialize_runtime = Win32InitializeRuntime,
};

}  // namespace

const OsOps& NativeOsOps() { return kWin32Ops; }

}  // namespace handover

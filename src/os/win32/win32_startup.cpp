// The program's start-up, its errors and its end on Windows: the module
// path, command line and environment, the system's error codes and texts,
// the last-chance error box.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "os/win32/win32_backend.h"

namespace handover {
namespace {

// The file name of a module, however long: the buffer grows until it fits.
bool ModuleFileName(HMODULE module, std::wstring* path, int* error) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      *error = static_cast<int>(GetLastError());
      return false;
    }
    // A path that filled the buffer may have been cut: ask again.
    if (n < buffer.size()) {
      path->assign(buffer.data(), n);
      return true;
    }
    if (buffer.size() > 65536) {
      *error = ERROR_FILENAME_EXCED_RANGE;
      return false;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

void Win32InitializeRuntime() {}

std::string Win32OwnModulePath(int* error) {
  std::wstring path;
  if (!ModuleFileName(GetModuleHandleW(nullptr), &path, error)) return std::string();
  // Started by the \\?\ form of its path (a long folder), a program is
  // given its path so: the plain form names the same file, and every file
  // call puts the \\?\ form back where a path needs it.
  path = WithoutLongPathPrefix(path);
  bool exact = false;
  std::string utf8 = Narrow(path, CP_UTF8, &exact);
  if (!exact) {
    // A lone surrogate in the name: its UTF-8 form would name another file.
    *error = ERROR_INVALID_NAME;
    return std::string();
  }
  return utf8;
}

FileIdentity Win32RunningExecutableIdentity() {
  // Once, as early as the library is loaded: Windows keeps no handle of the
  // image, and its name may later be another version's.
  static const FileIdentity running = [] {
    int error = 0;
    const std::string path = Win32OwnModulePath(&error);
    return path.empty() ? FileIdentity() : Win32FileIdentityOf(path);
  }();
  return running;
}

std::string Win32ProcessCommandLine() { return Narrow(GetCommandLineW()); }

int Win32LastSystemError() { return static_cast<int>(GetLastError()); }

bool Win32IsFileLockError(int code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
         code == ERROR_ACCESS_DENIED;
}

std::string Win32TakeEnvironmentVariable(const std::string& name) {
  const std::wstring wide = Widen(name);
  std::wstring value(64, L'\0');
  for (;;) {
    const DWORD n =
        GetEnvironmentVariableW(wide.c_str(), &value[0], static_cast<DWORD>(value.size()));
    if (n == 0) return std::string();
    if (n < value.size()) {
      value.resize(n);
      break;
    }
    value.resize(n);
  }
  SetEnvironmentVariableW(wide.c_str(), nullptr);
  return Narrow(value);
}

std::string Win32SystemErrorText(int code) {
  wchar_t buffer[256];
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      nullptr, static_cast<DWORD>(code), 0, buffer, sizeof buffer / sizeof buffer[0], nullptr);
  return Narrow(std::wstring_view(buffer, n));
}

int Win32InvalidNameErrorCode() { return ERROR_INVALID_NAME; }

void Win32DescribeCodeAddress(const void* address, std::string* module_name,
                              std::uintptr_t* offset) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module)) {
    module = GetModuleHandleW(nullptr);
  }
  std::wstring path;
  int error = 0;
  if (!ModuleFileName(module, &path, &error)) path.clear();
  const size_t cut = path.find_last_of(L"\\:");
  *module_name = Narrow(cut == std::wstring::npos ? path : path.substr(cut + 1));
  *offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module);
}

void Win32ShowErrorBox(const std::string& text) {
  MessageBoxW(nullptr, Widen(text).c_str(), L"Application Error",
              MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

bool Win32WriteStandardStream(int stream, const std::string& text) {
  HANDLE out = GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  if (text.empty()) return true;
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    // A console shows characters, whatever its code page.
    const std::wstring wide = Widen(text);
    std::size_t done = 0;
    while (done < wide.size()) {
      DWORD n = 0;
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
      if (!WriteConsoleW(out, wide.data() + done, piece, &n, nullptr) || n == 0) return false;
      done += n;
    }
    return true;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD n = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
    if (!WriteFile(out, text.data() + done, piece, &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

[[noreturn]] void Win32EndProcess(int exit_code) { std::exit(exit_code); }

}  // namespace handover

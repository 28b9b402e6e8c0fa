// The Windows calls behind the client library's operations, through the
// wide API: the library's paths are UTF-8.
#include "os/win32/win32_client.h"

#include <windows.h>

#include <string>
#include <vector>

namespace handover {
namespace {

// Asks for the needed length first, then converts into a buffer of that size. The explicit byte
// count means no terminator is counted: the two UTF-8 bytes C3 A9 give n = 1 and one wide
// character. Flags of 0 let malformed bytes through as replacement characters, unlike the strict
// conversion in Win32ToAnsiExactly. A failed conversion gives an empty string, just as empty input
// does.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
  }
  return wide;
}

// These codes mean that nothing has the name, so the caller treats them as a plain answer and not
// as an error.
bool NotFound(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_INVALID_NAME || code == ERROR_BAD_NETPATH;
}

}  // namespace

// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory, and
// FILE_FLAG_OPEN_REPARSE_POINT makes the answer describe a link itself and not its target. A
// missing entry comes back without an error code; another failure carries the system's code in
// `error`.
FileIdentity Win32FileIdentityOf(const std::string& path) {
  FileIdentity identity;
  // Reading attributes only: no sharing mode of another program refuses it.
  HANDLE file =
      CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Read before the next system call, which could replace the code.
    DWORD code = GetLastError();
    if (!NotFound(code)) {
      identity.error = static_cast<int>(code);
      // The open failed for a reason other than absence, so existence is asked by name, which
      // needs no handle.
      identity.exists = GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    return identity;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info)) {
    identity.exists = true;
    identity.is_directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    identity.volume = info.dwVolumeSerialNumber;
    // The cast comes before the shift, since shifting a 32-bit value by 32 is undefined. High 1
    // and low 2 give 0x100000002. An index means something only together with its volume.
    identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  } else {
    // The open succeeded, so the entry exists even though its volume and index could not be read.
    identity.exists = true;
    identity.error = static_cast<int>(GetLastError());
  }
  CloseHandle(file);
  return identity;
}

// FlushFileBuffers needs a handle with write access, hence GENERIC_WRITE though nothing is written
// here. OPEN_EXISTING makes a missing file an error instead of creating it.
bool Win32FlushFile(const std::string& path, int* error) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  bool ok = FlushFileBuffers(file) != 0;
  if (!ok) *error = static_cast<int>(GetLastError());
  CloseHandle(file);
  return ok;
}

// Makes no system call: it reports success for every path, even one that does not exist.
bool Win32FlushDirectory(const std::string&) { return true; }

// Makes one level only: the parent must exist. A directory that is already there counts as
// failure, with ERROR_ALREADY_EXISTS in `error`.
bool Win32MakeDirectory(const std::string& path, int* error) {
  if (CreateDirectoryW(Wide(path).c_str(), nullptr)) return true;
  *error = static_cast<int>(GetLastError());
  return false;
}

// Copies the bytes only, not attributes or permissions. CREATE_ALWAYS empties an existing target
// before the first read, so a failure midway leaves a partial target and the old content is gone.
bool Win32CopyWholeFile(const std::string& from, const std::string& to, int* error) {
  HANDLE in = CreateFileW(Wide(from).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  HANDLE out = CreateFileW(Wide(to).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    *error = static_cast<int>(GetLastError());
    CloseHandle(in);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      ok = false;
      break;
    }
    // A successful read of zero bytes is the end of the file.
    if (got == 0) break;
    DWORD written = 0;
    if (!WriteFile(out, buffer.data(), got, &written, nullptr) || written != got) {
      ok = false;
      break;
    }
  }
  if (!ok) *error = static_cast<int>(GetLastError());
  // The target is closed whatever happened before, as CloseHandle stands first in the condition.
  // Its error is kept only when the copy had gone well, so it cannot hide an earlier one.
  if (!CloseHandle(out) && ok) {
    *error = static_cast<int>(GetLastError());
    ok = false;
  }
  CloseHandle(in);
  return ok;
}

// Accepts two leading separators or a drive letter, colon and separator: "C:\x", "C:/x" and
// "//server" pass. "C:x" and "\x" do not, because they still depend on the current directory or
// drive.
bool Win32IsAbsolutePath(const std::string& path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
  return path.size() >= 3 &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && separator(path[2]);
}

// Succeeds only if every character survives in the system's ANSI code page. On false `ansi` is
// empty, since it is cleared first and set only at the end.
bool Win32ToAnsiExactly(const std::string& utf8, std::string* ansi) {
  ansi->clear();
  if (utf8.empty()) return true;
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                              static_cast<int>(utf8.size()), nullptr, 0);
  // MB_ERR_INVALID_CHARS makes malformed UTF-8 fail here instead of being replaced.
  if (n <= 0) return false;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      &wide[0], n);
  BOOL used_default = FALSE;
  // WC_NO_BEST_FIT_CHARS stops the system from choosing a lookalike letter; such a character sets
  // used_default instead.
  int m = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), n, nullptr, 0, nullptr,
                              &used_default);
  if (m <= 0 || used_default) return false;
  std::string converted(static_cast<size_t>(m), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), n, &converted[0], m, nullptr,
                      &used_default);
  if (used_default) return false;
  // Only an exact round trip counts.
  int k = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, converted.data(), m, nullptr, 0);
  std::wstring back(static_cast<size_t>(k > 0 ? k : 0), L'\0');
  if (k > 0) MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, converted.data(), m, &back[0], k);
  if (back != wide) return false;
  *ansi = converted;
  return true;
}

std::int32_t Win32CurrentProcessId() { return static_cast<std::int32_t>(GetCurrentProcessId()); }

// The value belongs to the calling thread and later system calls may change it, so read it
// directly after the call that failed.
int Win32LastSystemError() { return static_cast<int>(GetLastError()); }

// The new process runs nothing until Win32ResumeProcess is called. On failure `process` is left in
// its default state, because it is reset before anything else.
bool Win32StartProcessSuspended(const std::string& program, const std::string& command_line,
                                const std::string& directory, ProcessHandle* process, int* error) {
  *process = ProcessHandle();
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info;
  ZeroMemory(&info, sizeof info);
  // CreateProcessW may write into its command line, so it gets a private buffer with its own
  // terminator, not the caller's string.
  std::wstring writable = Wide(command_line);
  writable.push_back(L'\0');
  if (!CreateProcessW(Wide(program).c_str(), &writable[0], nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED, nullptr, Wide(directory).c_str(), &startup, &info)) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  // Both handles now belong to `process`. The thread handle is kept because resuming works on the
  // main thread, not on the process.
  process->open = true;
  process->pid = static_cast<std::int32_t>(info.dwProcessId);
  process->os = reinterpret_cast<std::intptr_t>(info.hProcess);
  process->thread = reinterpret_cast<std::intptr_t>(info.hThread);
  return true;
}

// With no thread handle held there is nothing to resume and the call succeeds, so a second call is
// harmless.
bool Win32ResumeProcess(ProcessHandle* process, int* error) {
  if (process->thread == 0) return true;
  HANDLE thread = reinterpret_cast<HANDLE>(process->thread);
  // Cleared before the attempt, so the handle is closed exactly once even when resuming fails, and
  // a failed resume cannot be retried. The process handle stays open for waiting.
  process->thread = 0;
  // ResumeThread returns the previous suspend count, 1 for a thread just created suspended; only
  // the value -1 means failure.
  bool ok = ResumeThread(thread) != static_cast<DWORD>(-1);
  if (!ok) *error = static_cast<int>(GetLastError());
  CloseHandle(thread);
  return ok;
}

// The pid is filled in even when the process cannot be opened; `open` tells the two cases apart.
ProcessHandle Win32OpenWaitableProcess(std::int32_t pid) {
  ProcessHandle process;
  process.pid = pid;
  HANDLE handle =
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Systems before Vista know only the full query right.
  if (handle == nullptr) {
    handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(pid));
  }
  if (handle != nullptr) {
    process.open = true;
    process.os = reinterpret_cast<std::intptr_t>(handle);
  }
  return process;
}

// The creation time in 100-nanosecond ticks, or 0 when it is unknown. With the pid it tells a
// process from a later one that was given the same pid. The handle needs a query right, which
// Win32OpenWaitableProcess asks for beside SYNCHRONIZE.
std::uint64_t Win32ProcessStartTime(const ProcessHandle& process) {
  if (!process.open) return 0;
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(reinterpret_cast<HANDLE>(process.os), &created, &exited, &kernel, &user)) {
    return 0;
  }
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// A handle that is not open counts as a process already ended. Otherwise true means the process
// ended within the time; a timeout and a failed wait both give false. A timeout of 0 only looks at
// the present state.
bool Win32WaitForProcess(const ProcessHandle& process, unsigned timeout_ms) {
  if (!process.open) return true;
  return WaitForSingleObject(reinterpret_cast<HANDLE>(process.os), timeout_ms) == WAIT_OBJECT_0;
}

}  // namespace handover

// The Windows process calls: opening, ending and waiting for a process,
// and starting one (the shell's, a hidden script, a program held suspended).
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>
// tlhelp32.h needs windows.h first.
#include <tlhelp32.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "os/win32/win32_backend.h"

namespace handover {
namespace {

// The process of this id as OpenProcess gave it; closed when it gave none.
ProcessHandle ProcessHandleOf(HANDLE handle, std::int32_t pid) {
  ProcessHandle process;
  process.pid = pid;
  if (handle != nullptr) {
    process.open = true;
    process.os = reinterpret_cast<std::intptr_t>(handle);
  }
  return process;
}

// The program path as CreateProcessW takes it. That knows no long path:
// from MAX_PATH on it is given the short form, in the \\?\ form (Wine
// makes the long form of a plain one again, into a buffer of MAX_PATH, and
// starts garbage when that is too small); without a short form, the path
// itself in the \\?\ form.
std::wstring StartablePath(const std::string& program) {
  const std::wstring wide = Widen(program);
  if (wide.size() < MAX_PATH) return wide;
  const std::wstring within = WithinMaxPath(wide);
  if (within.size() >= MAX_PATH) return SystemPathW(wide);
  return within.compare(0, 2, L"\\\\") == 0 ? L"\\\\?\\UNC\\" + within.substr(2)
                                            : L"\\\\?\\" + within;
}

}  // namespace

std::int32_t Win32CurrentProcessId() { return static_cast<std::int32_t>(GetCurrentProcessId()); }

ProcessHandle Win32OpenCallerProcess(std::int32_t pid) {
  // PROCESS_ALL_ACCESS as the older headers define it: the newer, larger
  // value is refused by systems before Vista.
  return ProcessHandleOf(OpenProcess(0x1F0FFF, FALSE, static_cast<DWORD>(pid)), pid);
}

bool Win32TerminateCallerProcess(const ProcessHandle& process) {
  return process.open && TerminateProcess(reinterpret_cast<HANDLE>(process.os), 0) != 0;
}

ProcessHandle Win32OpenWaitableProcess(std::int32_t pid) {
  HANDLE handle =
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Systems before Vista know only the full query right.
  if (handle == nullptr) {
    handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(pid));
  }
  return ProcessHandleOf(handle, pid);
}

std::uint64_t Win32ProcessStartTime(const ProcessHandle& process) {
  if (!process.open) return 0;
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(reinterpret_cast<HANDLE>(process.os), &created, &exited, &kernel, &user)) {
    return 0;
  }
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool Win32WaitForProcess(const ProcessHandle& process, unsigned timeout_ms) {
  if (!process.open) return true;
  return WaitForSingleObject(reinterpret_cast<HANDLE>(process.os), timeout_ms) == WAIT_OBJECT_0;
}

void Win32CloseProcess(const ProcessHandle& process) {
  if (process.open) CloseHandle(reinterpret_cast<HANDLE>(process.os));
  if (process.open && process.thread != 0) CloseHandle(reinterpret_cast<HANDLE>(process.thread));
}

namespace {

// A variable's name, from an entry "NAME=value"; a name may start with "="
// (the hidden current directories "=C:").
std::wstring NameOf(const std::wstring& entry) { return entry.substr(0, entry.find(L'=', 1)); }

int CompareNames(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(NameOf(a).c_str(), -1, NameOf(b).c_str(), -1, TRUE) - CSTR_EQUAL;
}

// This process's environment block with `added` ("NAME=value") in place of
// the variables of those names, in the system's order: by name, ignoring
// case. The block is in that order already; the added entries go in where
// they belong.
std::wstring EnvironmentBlockWith(const std::vector<std::string>& added) {
  std::vector<std::wstring> mine;
  for (const std::string& entry : added) {
    std::wstring wide = Widen(entry);
    auto at = mine.begin();
    while (at != mine.end() && CompareNames(*at, wide) < 0) ++at;
    mine.insert(at, std::move(wide));
  }
  std::wstring block;
  std::size_t next = 0;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring variable = entry;
      while (next < mine.size() && CompareNames(mine[next], variable) < 0) {
        block += mine[next++] + L'\0';
      }
      if (next < mine.size() && CompareNames(mine[next], variable) == 0) continue;
      block += variable + L'\0';
    }
    FreeEnvironmentStringsW(strings);
  }
  while (next < mine.size()) block += mine[next++] + L'\0';
  block += L'\0';
  return block;
}

}  // namespace

bool Win32StartProcessSuspended(const std::string& program, const std::string& command_line,
                                const std::string& directory,
                                const std::vector<std::string>& environment, ProcessHandle* process,
                                int* error) {
  *process = ProcessHandle();
  std::wstring block = EnvironmentBlockWith(environment);
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info;
  ZeroMemory(&info, sizeof info);
  std::wstring writable = Widen(command_line);
  writable.push_back(L'\0');
  // The helper finds its directory from its own path, not from this one.
  const std::wstring current = StartingDirectory(Widen(directory));
  if (!CreateProcessW(StartablePath(program).c_str(), &writable[0], nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, &block[0],
                      current.empty() ? nullptr : current.c_str(), &startup, &info)) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  *process = ProcessHandleOf(info.hProcess, static_cast<std::int32_t>(info.dwProcessId));
  process->thread = reinterpret_cast<std::intptr_t>(info.hThread);
  return true;
}

bool Win32ResumeProcess(ProcessHandle* process, int* error) {
  if (process->thread == 0) return true;
  HANDLE thread = reinterpret_cast<HANDLE>(process->thread);
  process->thread = 0;
  bool ok = ResumeThread(thread) != static_cast<DWORD>(-1);
  if (!ok) *error = static_cast<int>(GetLastError());
  CloseHandle(thread);
  return ok;
}

bool Win32EndNeverResumedProcess(const ProcessHandle& process) {
  if (!process.open) return false;
  const std::uint64_t started = Win32ProcessStartTime(process);
  const DWORD pid = static_cast<DWORD>(process.pid);
  HANDLE handle = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (handle == nullptr) return false;
  // The very process the caller opened, not one that got its id since.
  const ProcessHandle opened = ProcessHandleOf(handle, process.pid);
  bool suspended = started != 0 && Win32ProcessStartTime(opened) == started;
  // Every thread still suspended: a suspend count above zero before ours,
  // which is taken back at once.
  int threads = 0;
  HANDLE snapshot = suspended ? CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0) : nullptr;
  if (snapshot == INVALID_HANDLE_VALUE) snapshot = nullptr;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = snapshot != nullptr && Thread32First(snapshot, &entry); more && suspended;
       more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != pid) continue;
    ++threads;
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
    const DWORD before = thread != nullptr ? SuspendThread(thread) : static_cast<DWORD>(-1);
    if (before != static_cast<DWORD>(-1)) ResumeThread(thread);
    suspended = before != static_cast<DWORD>(-1) && before > 0;
    if (thread != nullptr) CloseHandle(thread);
  }
  if (snapshot != nullptr) CloseHandle(snapshot);
  const bool ended = suspended && threads > 0 && TerminateProcess(handle, 1) != 0;
  CloseHandle(handle);
  return ended;
}

namespace {

bool EndsWithNoCase(const std::wstring& text, const wchar_t* end) {
  const size_t n = wcslen(end);
  return text.size() >= n &&
         CompareStringOrdinal(text.c_str() + text.size() - n, static_cast<int>(n), end,
                              static_cast<int>(n), TRUE) == CSTR_EQUAL;
}

// The command line that runs the batch script `path` in `current`, where it
// lies: the interpreter named by its full path, the script by its name
// alone. The interpreter expands "%" and "!" in its command line, so the
// folder's name never goes there; ".\" keeps it from looking the name up
// anywhere else. Empty when `current` is not the script's own directory or
// the name itself holds a character the interpreter would act on.
std::wstring BatchCommandLine(const std::wstring& path, const std::wstring& current) {
  const size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return std::wstring();
  const std::wstring name = path.substr(cut + 1);
  std::wstring directory = path.substr(0, cut + 1);
  if (name.empty() || name.find_first_of(L"%!^&|<>()\" ") != std::wstring::npos) {
    return std::wstring();
  }
  if (CompareStringOrdinal(WithinMaxPath(directory).c_str(), -1, current.c_str(), -1, TRUE) !=
      CSTR_EQUAL) {
    return std::wstring();
  }
  wchar_t system[MAX_PATH + 1];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  return L"\"" + std::wstring(system, n) + L"\\cmd.exe\" /c \".\\" + name + L"\"";
}

}  // namespace

bool Win32StartHiddenScript(const std::string& command_line, const std::string& directory) {
  const std::wstring current = StartingDirectory(Widen(directory));
  std::wstring line = Widen(command_line);
  // A batch script, as one quoted path: started by its name in its own
  // directory, so that nothing in the folder's name is interpreted; when
  // that cannot be, it is not started at all.
  if (line.size() > 2 && line.front() == L'"' && line.back() == L'"' &&
      line.find(L'"', 1) == line.size() - 1) {
    const std::wstring path = line.substr(1, line.size() - 2);
    if (EndsWithNoCase(path, L".bat") || EndsWithNoCase(path, L".cmd")) {
      line = BatchCommandLine(path, current);
      if (line.empty()) return false;
    }
  }
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info;
  ZeroMemory(&info, sizeof info);
  std::vector<wchar_t> writable(line.begin(), line.end());
  writable.push_back(L'\0');
  if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, IDLE_PRIORITY_CLASS,
                      nullptr, current.empty() ? nullptr : current.c_str(), &startup, &info)) {
    return false;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

bool Win32ShellOpen(const std::string& target, int* error) {
  const std::wstring wide = WithinMaxPath(Widen(target));
  SetLastError(ERROR_SUCCESS);
  HINSTANCE result = ShellExecuteW(nullptr, nullptr, wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  const INT_PTR code = reinterpret_cast<INT_PTR>(result);
  if (code > 32) return true;
  // The shell's own code where it leaves no system error behind.
  DWORD last = GetLastError();
  if (last == ERROR_SUCCESS) {
    last = code == SE_ERR_SHARE ? ERROR_SHARING_VIOLATION
           : code == 0          ? ERROR_NOT_ENOUGH_MEMORY
                                : static_cast<DWORD>(code);
  }
  *error = static_cast<int>(last);
  return false;
}

void Win32PauseMilliseconds(unsigned ms) { Sleep(ms); }

}  // namespace handover

// The Windows backend: the Windows calls themselves, always in their wide
// form. Above the seam every string is UTF-8; Widen and Narrow are the one
// place where text changes its form.
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "os/os_ops.h"

namespace handover {
namespace {

// --- The one pair of conversions -------------------------------------------

// Text in a code page (UTF-8 unless said otherwise) as UTF-16. Bytes that
// form no character become the code page's default character, as in the
// system's own ANSI calls.
std::wstring Widen(std::string_view text, UINT code_page = CP_UTF8) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(code_page, 0, text.data(), size, &wide[0], n);
  return wide;
}

// UTF-16 as text in a code page. `exact`, when given, tells whether the
// text reads back as the very same characters: no default character, no
// best fit, no lone surrogate replaced.
std::string Narrow(std::wstring_view wide, UINT code_page = CP_UTF8, bool* exact = nullptr) {
  if (exact != nullptr) *exact = true;
  if (wide.empty()) return std::string();
  // UTF-8 takes neither the flag nor the question about a default character.
  const bool utf8 = code_page == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* used = utf8 ? nullptr : &used_default;
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, nullptr, used);
  std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(code_page, flags, wide.data(), size, &text[0], n, nullptr, used);
  if (exact != nullptr) *exact = n > 0 && !used_default && Widen(text, code_page) == wide;
  return text;
}

// --- Paths of any length ---------------------------------------------------

// From this length on a path is given in the \\?\ form. The plain form's
// limit is MAX_PATH, and less for a directory, which must leave room for an
// 8.3 name inside it.
constexpr size_t kLongPathFrom = MAX_PATH - 12;

bool HasLongPathPrefix(std::wstring_view path) {
  return path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' &&
         (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
}

bool IsAbsoluteDrivePath(std::wstring_view path) {
  return path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
}

bool IsUncPath(std::wstring_view path) {
  return path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') &&
         (path[1] == L'\\' || path[1] == L'/');
}

// The full, absolute form of a path, of any length; the path itself when
// the system cannot make one.
std::wstring FullPathW(const std::wstring& path) {
  if (path.empty()) return path;
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return path;
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

// The path as the wide file calls take it. A path short enough is passed as
// it stands, so it means what it always meant. A longer one is given the
// \\?\ form, which lifts the limit but also switches off the system's own
// clean-up of the path: so the full path is made first, which resolves a
// relative path, "." and ".." and "/".
std::wstring SystemPathW(const std::wstring& wide) {
  if (HasLongPathPrefix(wide)) return wide;
  if (wide.size() < kLongPathFrom && (IsAbsoluteDrivePath(wide) || IsUncPath(wide))) return wide;
  const std::wstring full = FullPathW(wide);
  if (full.size() < kLongPathFrom || HasLongPathPrefix(full)) return wide;
  if (IsAbsoluteDrivePath(full)) return L"\\\\?\\" + full;
  if (IsUncPath(full)) return L"\\\\?\\UNC\\" + full.substr(2);
  return wide;
}

std::wstring SystemPath(const std::string& path) { return SystemPathW(Widen(path)); }

// The path without its \\?\ (or \\?\UNC\) form.
std::wstring WithoutLongPathPrefix(const std::wstring& path) {
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
  return path;
}

// The short 8.3 form of an existing path, without the \\?\ form; empty when
// the system gives none.
std::wstring ShortPathW(const std::wstring& path) {
  const std::wstring system_path = SystemPathW(path);
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n =
        GetShortPathNameW(system_path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::wstring();
    if (n < buffer.size()) return WithoutLongPathPrefix(std::wstring(buffer.data(), n));
    buffer.resize(n + 1);
  }
}

// A path for the calls that know no \\?\ form (the current directory of a
// new process, the shell, the command interpreter): as it stands when it is
// within MAX_PATH, else its short form when that is.
std::wstring WithinMaxPath(const std::wstring& path) {
  if (path.size() < MAX_PATH) return path;
  // A directory's trailing separator is put back after the short form.
  const bool trailing = path.back() == L'\\';
  std::wstring short_path = ShortPathW(trailing ? path.substr(0, path.size() - 1) : path);
  if (trailing && !short_path.empty()) short_path += L'\\';
  return !short_path.empty() && short_path.size() < MAX_PATH ? short_path : path;
}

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

// --- Files -----------------------------------------------------------------

// True when the system takes the path for a device (NUL, CON, COM1, also
// with a directory before and an extension after them): its full form then
// is "\\.\<device>". Asked of the system itself, which knows the names of
// its own version. A path in the \\?\ form names no device.
bool Win32IsDeviceName(const std::wstring& path) {
  if (path.compare(0, 2, L"\\\\") == 0) return false;
  wchar_t full[MAX_PATH + 1];
  const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH + 1, full, nullptr);
  return n > 4 && n < MAX_PATH + 1 && std::wstring_view(full, 4) == L"\\\\.\\";
}

bool Win32FileExists(const std::string& path) {
  const std::wstring system_path = SystemPath(path);
  const DWORD attributes = GetFileAttributesW(system_path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         !Win32IsDeviceName(system_path);
}

bool Win32RemoveFile(const std::string& path) { return DeleteFileW(SystemPath(path).c_str()) != 0; }

bool Win32RenameNoReplace(const std::string& from, const std::string& to) {
  // Without flags MoveFileW never replaces an existing file.
  return MoveFileW(SystemPath(from).c_str(), SystemPath(to).c_str()) != 0;
}

bool Win32RemoveEmptyDirectory(const std::string& path) {
  return RemoveDirectoryW(SystemPath(path).c_str()) != 0;
}

// Reads an open file of below 2 GiB from its start.
bool ReadFromStart(HANDLE file, std::string* out, int* error) {
  LARGE_INTEGER size;
  LARGE_INTEGER start = {};
  if (!GetFileSizeEx(file, &size) || !SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  if (size.QuadPart >= (static_cast<LONGLONG>(1) << 31)) {
    *error = ERROR_FILE_TOO_LARGE;
    return false;
  }
  std::string buffer(static_cast<size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  if (!buffer.empty() &&
      !ReadFile(file, &buffer[0], static_cast<DWORD>(buffer.size()), &got, nullptr)) {
    // Fails like an open: an empty list read here would be deleted unapplied.
    *error = static_cast<int>(GetLastError());
    return false;
  }
  buffer.resize(got);  // keep what was delivered
  *out = std::move(buffer);
  return true;
}

bool Win32ReadWholeFile(const std::string& path, std::string* out, int* error) {
  out->clear();
  HANDLE file = CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  const bool read = ReadFromStart(file, out, error);
  CloseHandle(file);
  return read;
}

// The volume and file index of what the handle has open, and its
// attributes when asked for.
bool HandleIdentity(HANDLE handle, DWORD* volume, ULONGLONG* index, DWORD* attributes = nullptr) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  *volume = info.dwVolumeSerialNumber;
  *index = (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  if (attributes != nullptr) *attributes = info.dwFileAttributes;
  return true;
}

bool SameDirectory(const std::wstring& a, const std::wstring& b) {
  DWORD volumes[2];
  ULONGLONG indexes[2];
  const std::wstring* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    HANDLE directory = CreateFileW(SystemPathW(*paths[i]).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return false;
    const bool known = HandleIdentity(directory, &volumes[i], &indexes[i]);
    CloseHandle(directory);
    if (!known) return false;
  }
  return volumes[0] == volumes[1] && indexes[0] == indexes[1];
}

// Splits a full path after its last separator.
void SplitPath(const std::wstring& path, std::wstring* directory, std::wstring* name) {
  const size_t cut = path.find_last_of(L"\\/");
  *directory = cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
  *name = cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// Deletes the entry of this name itself (a file, or a link: never what it
// leads to); true when nothing of that name is left. Under Wine a Unix
// symbolic link looks like the file it leads to, and a delete reaches that
// file: so the entry is deleted only when its handle shows it under the
// name and in the directory asked for. `error` gets the system's code of
// what kept the entry.
bool RemoveOwnEntry(const std::wstring& path, DWORD* error) {
  *error = ERROR_FILE_EXISTS;
  HANDLE entry = CreateFileW(SystemPathW(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (entry == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return *error == ERROR_FILE_NOT_FOUND;
  }
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  DWORD n = 0;
  for (;;) {
    n = GetFinalPathNameByHandleW(entry, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n < buffer.size()) break;
    buffer.resize(n + 1);
  }
  bool own = true;
  if (n > 0) {
    std::wstring asked_directory, asked_name, final_directory, final_name;
    SplitPath(FullPathW(path), &asked_directory, &asked_name);
    SplitPath(WithoutLongPathPrefix(std::wstring(buffer.data(), n)), &final_directory, &final_name);
    own =
        CompareStringOrdinal(asked_name.c_str(), -1, final_name.c_str(), -1, TRUE) == CSTR_EQUAL &&
        SameDirectory(asked_directory, final_directory);
  }
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  const bool deleted = own && SetFileInformationByHandle(entry, FileDispositionInfo, &disposition,
                                                         sizeof disposition) != 0;
  if (own && !deleted) *error = GetLastError();
  CloseHandle(entry);
  return deleted;
}

WriteResult Win32CreateAndWriteFile(const std::string& path, const std::string& data, int* error) {
  // What has the name goes first; CREATE_NEW then never opens what is
  // there, so nothing is written through a link.
  const std::wstring wide = Widen(path);
  DWORD removal_error = 0;
  const bool removed = RemoveOwnEntry(wide, &removal_error);
  HANDLE file = CreateFileW(SystemPathW(wide).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // "File exists" would hide why: report what kept the old entry there.
    const DWORD create_error = GetLastError();
    *error = static_cast<int>(!removed && create_error == ERROR_FILE_EXISTS ? removal_error
                                                                            : create_error);
    return WriteResult::kCreateFailed;
  }
  DWORD written = 0;
  BOOL ok = data.empty() ||
            WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == data.size() ? WriteResult::kOk : WriteResult::kWriteFailed;
}

void Win32ClearFileAttributes(const std::string& path) {
  SetFileAttributesW(SystemPath(path).c_str(), 0);
}

HeldFile Win32HoldFile(const std::string& path, bool for_deletion, int* error) {
  HeldFile held;
  // Shared with nobody: a second opener gets a sharing violation.
  HANDLE file = CreateFileW(SystemPath(path).c_str(), GENERIC_READ | (for_deletion ? DELETE : 0), 0,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = static_cast<int>(GetLastError());
    return held;
  }
  held.open = true;
  held.os = reinterpret_cast<std::intptr_t>(file);
  return held;
}

bool Win32ReadHeldFile(const HeldFile& held, std::string* out, int* error) {
  out->clear();
  if (!held.open) {
    *error = ERROR_INVALID_HANDLE;
    return false;
  }
  return ReadFromStart(reinterpret_cast<HANDLE>(held.os), out, error);
}

bool Win32DeleteHeldFile(const HeldFile& held, const std::string&) {
  // Deleted when the handle is closed; refused now for a read-only file.
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  return held.open &&
         SetFileInformationByHandle(reinterpret_cast<HANDLE>(held.os), FileDispositionInfo,
                                    &disposition, sizeof disposition) != 0;
}

void Win32ReleaseHeldFile(const HeldFile& held) {
  if (held.open) CloseHandle(reinterpret_cast<HANDLE>(held.os));
}

std::string Win32FullPathOf(const std::string& path) { return Narrow(FullPathW(Widen(path))); }

std::string Win32SystemErrorText(int code) {
  wchar_t buffer[256];
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      nullptr, static_cast<DWORD>(code), 0, buffer, sizeof buffer / sizeof buffer[0], nullptr);
  return Narrow(std::wstring_view(buffer, n));
}

int Win32InvalidNameErrorCode() { return ERROR_INVALID_NAME; }

// --- Text ------------------------------------------------------------------

std::string Win32AnsiToUtf8(std::string text) {
  // Line by line, as the list is split: a line break after a lead byte
  // must not be taken into a character. Plain ASCII needs no conversion.
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return text;
  std::string utf8;
  utf8.reserve(text.size() + text.size() / 2);
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t stop = text.find_first_of("\r\n", pos);
    const size_t end = stop == std::string::npos ? text.size() : stop;
    utf8 += Narrow(Widen(std::string_view(text).substr(pos, end - pos), CP_ACP));
    if (end < text.size()) utf8 += text[end];
    pos = end + 1;
  }
  return utf8;
}

int Win32CompareTextLines(const std::string& a, const std::string& b) {
  const std::wstring wa = Widen(a);
  const std::wstring wb = Widen(b);
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, wa.data(),
                        static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size())) -
         2;
}

std::string Win32CollationKeyOf(const std::string& line) {
  // Sort keys order exactly as CompareStringW does with the same flags.
  const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
  const std::wstring wide = Widen(line);
  const int size = static_cast<int>(wide.size());
  int n = LCMapStringW(LOCALE_USER_DEFAULT, flags, wide.data(), size, nullptr, 0);
  std::string key(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    // A sort key is bytes, however the call is declared.
    n = LCMapStringW(LOCALE_USER_DEFAULT, flags, wide.data(), size,
                     reinterpret_cast<LPWSTR>(&key[0]), n);
  }
  // The key ends in a zero byte; std::string order needs it gone.
  while (!key.empty() && key.back() == '\0') key.pop_back();
  return key;
}

std::string Win32ToBatchFileCodePage(const std::string& path) {
  // The command interpreter reads the script in the OEM code page and takes
  // no path beyond MAX_PATH. The full path, when it fits, else the short
  // form (plain ASCII where the volume keeps short names), else nothing:
  // bytes that read back as another path would delete another file.
  const std::wstring wide = Widen(path);
  bool exact = false;
  std::string oem = Narrow(wide, CP_OEMCP, &exact);
  if (exact && wide.size() < MAX_PATH) return oem;
  const std::wstring short_path = ShortPathW(wide);
  if (short_path.empty() || short_path.size() >= MAX_PATH) return std::string();
  oem = Narrow(short_path, CP_OEMCP, &exact);
  return exact ? oem : std::string();
}

const char* Win32PathSeparators() { return "\\:"; }

// --- Process and start-up --------------------------------------------------

std::string Win32OwnModulePath(int* error) {
  std::wstring path;
  if (!ModuleFileName(GetModuleHandleW(nullptr), &path, error)) return std::string();
  bool exact = false;
  std::string utf8 = Narrow(path, CP_UTF8, &exact);
  if (!exact) {
    // A lone surrogate in the name: its UTF-8 form would name another file.
    *error = ERROR_INVALID_NAME;
    return std::string();
  }
  return utf8;
}

std::string Win32ProcessCommandLine() { return Narrow(GetCommandLineW()); }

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
  if (process.open && process.thread != 0) CloseHandle(reinterpret_cast<HANDLE>(process.thread));
}

void Win32PauseMilliseconds(unsigned ms) { Sleep(ms); }

bool Win32ShellOpen(const std::string& target) {
  const std::wstring wide = WithinMaxPath(Widen(target));
  HINSTANCE result = ShellExecuteW(nullptr, nullptr, wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

bool Win32StartHiddenScript(const std::string& command_line, const std::string& directory) {
  // The command interpreter cannot start a script beyond MAX_PATH, nor in
  // such a directory: a command line that is one quoted path, and the
  // directory, are then given in their short forms.
  std::wstring line = Widen(command_line);
  if (line.size() >= MAX_PATH && line.size() > 2 && line.front() == L'"' && line.back() == L'"' &&
      line.find(L'"', 1) == line.size() - 1) {
    // The system itself looks the script up by its long name again, which
    // is too long: the interpreter is named, and given the short name.
    wchar_t interpreter[MAX_PATH + 16];
    const UINT n = GetSystemDirectoryW(interpreter, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
      line = L"\"" + std::wstring(interpreter, n) + L"\\cmd.exe\" /c \"" +
             WithinMaxPath(line.substr(1, line.size() - 2)) + L"\"";
    }
  }
  const std::wstring current = WithinMaxPath(Widen(directory));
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
                      nullptr, current.c_str(), &startup, &info)) {
    return false;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

[[noreturn]] void Win32EndProcess(int exit_code) { std::exit(exit_code); }

void Win32ShowErrorBox(const std::string& text) {
  MessageBoxW(nullptr, Widen(text).c_str(), L"Application Error",
              MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

void Win32InitializeRuntime() {}

// --- What the client library needs ----------------------------------------

bool NotFound(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_INVALID_NAME || code == ERROR_BAD_NETPATH;
}

FileIdentity Win32FileIdentityOf(const std::string& path) {
  FileIdentity identity;
  // Reading attributes only: no sharing mode of another program refuses it.
  HANDLE file =
      CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (!NotFound(code)) {
      identity.error = static_cast<int>(code);
      identity.exists = GetFileAttributesW(SystemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    return identity;
  }
  identity.exists = true;
  DWORD volume = 0;
  ULONGLONG index = 0;
  DWORD attributes = 0;
  if (HandleIdentity(file, &volume, &index, &attributes)) {
    identity.is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    identity.volume = volume;
    identity.index = index;
  } else {
    identity.error = static_cast<int>(GetLastError());
  }
  CloseHandle(file);
  return identity;
}

bool Win32FlushFile(const std::string& path, int* error) {
  HANDLE file = CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE,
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

bool Win32FlushDirectory(const std::string&) { return true; }

bool Win32MakeDirectory(const std::string& path, int* error) {
  if (CreateDirectoryW(SystemPath(path).c_str(), nullptr)) return true;
  *error = static_cast<int>(GetLastError());
  return false;
}

bool Win32CopyWholeFile(const std::string& from, const std::string& to, int* error) {
  HANDLE in =
      CreateFileW(SystemPath(from).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  HANDLE out = CreateFileW(SystemPath(to).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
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
    if (got == 0) break;
    DWORD written = 0;
    if (!WriteFile(out, buffer.data(), got, &written, nullptr) || written != got) {
      ok = false;
      break;
    }
  }
  if (!ok) *error = static_cast<int>(GetLastError());
  if (!CloseHandle(out) && ok) {
    *error = static_cast<int>(GetLastError());
    ok = false;
  }
  CloseHandle(in);
  return ok;
}

bool Win32CopyFilePermissions(const std::string&, const std::string&) { return true; }

bool Win32IsAbsolutePath(const std::string& path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
  return path.size() >= 3 &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && separator(path[2]);
}

bool Win32ToAnsiExactly(const std::string& utf8, std::string* ansi) {
  const std::wstring wide = Widen(utf8);
  // Bytes that are no UTF-8 do not survive the way there and back either.
  bool exact = Narrow(wide) == utf8;
  bool converts = true;
  *ansi = Narrow(wide, CP_ACP, &converts);
  return exact && (converts || utf8.empty());
}

std::int32_t Win32CurrentProcessId() { return static_cast<std::int32_t>(GetCurrentProcessId()); }

int Win32LastSystemError() { return static_cast<int>(GetLastError()); }

bool Win32StartProcessSuspended(const std::string& program, const std::string& command_line,
                                const std::string& directory, ProcessHandle* process, int* error) {
  *process = ProcessHandle();
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info;
  ZeroMemory(&info, sizeof info);
  std::wstring writable = Widen(command_line);
  writable.push_back(L'\0');
  if (!CreateProcessW(SystemPath(program).c_str(), &writable[0], nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED, nullptr, WithinMaxPath(Widen(directory)).c_str(), &startup,
                      &info)) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  process->open = true;
  process->pid = static_cast<std::int32_t>(info.dwProcessId);
  process->os = reinterpret_cast<std::intptr_t>(info.hProcess);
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

const OsOps kWin32Ops = {
    .file_exists = Win32FileExists,
    .remove_file = Win32RemoveFile,
    .rename_no_replace = Win32RenameNoReplace,
    .remove_empty_directory = Win32RemoveEmptyDirectory,
    .read_whole_file = Win32ReadWholeFile,
    .create_and_write_file = Win32CreateAndWriteFile,
    .clear_file_attributes = Win32ClearFileAttributes,
    .hold_file = Win32HoldFile,
    .read_held_file = Win32ReadHeldFile,
    .delete_held_file = Win32DeleteHeldFile,
    .release_held_file = Win32ReleaseHeldFile,
    .full_path_of = Win32FullPathOf,
    .system_error_text = Win32SystemErrorText,
    .invalid_name_error_code = Win32InvalidNameErrorCode,
    .ansi_to_utf8 = Win32AnsiToUtf8,
    .compare_text_lines = Win32CompareTextLines,
    .collation_key_of = Win32CollationKeyOf,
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
    .file_identity_of = Win32FileIdentityOf,
    .flush_file = Win32FlushFile,
    .flush_directory = Win32FlushDirectory,
    .make_directory = Win32MakeDirectory,
    .copy_whole_file = Win32CopyWholeFile,
    .copy_file_permissions = Win32CopyFilePermissions,
    .is_absolute_path = Win32IsAbsolutePath,
    .to_ansi_exactly = Win32ToAnsiExactly,
    .current_process_id = Win32CurrentProcessId,
    .last_system_error = Win32LastSystemError,
    .start_process_suspended = Win32StartProcessSuspended,
    .resume_process = Win32ResumeProcess,
    .open_waitable_process = Win32OpenWaitableProcess,
    .process_start_time = Win32ProcessStartTime,
    .wait_for_process = Win32WaitForProcess,
};

}  // namespace

const OsOps& NativeOsOps() { return kWin32Ops; }

}  // namespace handover

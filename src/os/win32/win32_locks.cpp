// The Windows locks: files held against other openers, and the lock files
// that die with their process.
#include <string>

#include "os/win32/win32_backend.h"

namespace handover {

// True when both handles have the same file open; `attributes` gets the
// second one's.
bool SameOpenFile(HANDLE a, HANDLE b, DWORD* attributes = nullptr) {
  DWORD volumes[2];
  ULONGLONG indexes[2];
  return HandleIdentity(a, &volumes[0], &indexes[0]) &&
         HandleIdentity(b, &volumes[1], &indexes[1], attributes) && volumes[0] == volumes[1] &&
         indexes[0] == indexes[1];
}

// The held list's lock: one byte far beyond anything a reader reads, so
// that it keeps out only another holder.
constexpr DWORD kHeldLockOffsetHigh = 0x40000000;

// True when the name still leads to the file that the handle has open, and
// that file is not about to go: a run that got the lock only after another
// had deleted the list must not apply it again.
bool StillNamed(HANDLE file, const std::wstring& system_path) {
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
      standard.DeletePending) {
    return false;
  }
  HANDLE named = CreateFileW(system_path.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool same = SameOpenFile(file, named);
  CloseHandle(named);
  return same;
}

HeldFile Win32HoldFile(const std::string& path, int* error) {
  HeldFile held;
  const std::wstring system_path = SystemPath(path);
  // For reading, shared for reading: a reader that shares reading does not
  // keep the run from the list, one that does not, or a writer (the list
  // may not be complete yet), does. Deletion is shared because the run
  // deletes the list by a handle of its own.
  HANDLE file = CreateFileW(system_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = static_cast<int>(GetLastError());
    return held;
  }
  // Never waits: a second run finds the lock taken and acts as if it could
  // not open the list. A file system that has no byte-range locks (some
  // network redirectors) holds it without one: the update goes on as if
  // no lock were taken.
  OVERLAPPED at = {};
  at.OffsetHigh = kHeldLockOffsetHigh;
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD lock_error = GetLastError();
    if (lock_error != ERROR_NOT_SUPPORTED && lock_error != ERROR_INVALID_FUNCTION &&
        lock_error != ERROR_CALL_NOT_IMPLEMENTED) {
      *error = static_cast<int>(lock_error);
      CloseHandle(file);
      return held;
    }
  }
  if (!StillNamed(file, system_path)) {
    *error = ERROR_FILE_NOT_FOUND;
    CloseHandle(file);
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

bool Win32DeleteHeldFile(const HeldFile& held, const std::string& path) {
  if (!held.open) return false;
  // By a handle that asks for deletion, which a reader that does not share
  // deletion refuses; the held one never asks for it, so that no reader
  // keeps the run from the list. The file goes with the last handle.
  HANDLE entry = CreateFileW(
      SystemPath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (entry == INVALID_HANDLE_VALUE) return false;
  DWORD attributes = 0;
  bool deleted = SameOpenFile(reinterpret_cast<HANDLE>(held.os), entry, &attributes);
  if (deleted && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    // Windows deletes no read-only file.
    FILE_BASIC_INFO basic = {};  // times of zero stay as they are
    const DWORD rest = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    basic.FileAttributes = rest != 0 ? rest : FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  deleted = deleted && SetFileInformationByHandle(entry, FileDispositionInfo, &disposition,
                                                  sizeof disposition) != 0;
  CloseHandle(entry);
  return deleted;
}

void Win32ReleaseHeldFile(const HeldFile& held) {
  if (held.open) CloseHandle(reinterpret_cast<HANDLE>(held.os));
}

namespace {

// A directory at the lock's name is nobody's lock: removed when empty, else
// set aside as "<path>.aside-<n>" (the first free n). A lock file that
// takes the name meanwhile is never moved: it is shared with nobody.
void SetAsideDirectory(const std::wstring& path) {
  const std::wstring system_path = SystemPathW(path);
  const DWORD attributes = GetFileAttributesW(system_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return;
  if (RemoveDirectoryW(system_path.c_str())) return;
  for (int n = 1; n < 1000; ++n) {
    // std::to_wstring goes through the wide printf: a tenth of the
    // executable for one number.
    const std::string number = std::to_string(n);
    const std::wstring aside =
        SystemPathW(path + L".aside-" + std::wstring(number.begin(), number.end()));
    if (MoveFileExW(system_path.c_str(), aside.c_str(), 0)) return;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return;
  }
}

}  // namespace

HeldFile Win32TakeLockFile(const std::string& path, bool* busy, int* error) {
  *busy = false;
  HeldFile lock;
  // What has the name goes first; a lock that is held cannot go (it is
  // shared with nobody), and one that is going is as good as held.
  const std::wstring wide = Widen(path);
  SetAsideDirectory(wide);
  DWORD removal_error = 0;
  const bool removed = RemoveOwnEntry(wide, &removal_error);
  // Shared with nobody, and gone when the handle closes, however the
  // process ends.
  HANDLE file =
      CreateFileW(SystemPathW(wide).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD create_error = GetLastError();
    const bool taken_meanwhile = removed && create_error == ERROR_FILE_EXISTS;
    if (!removed && create_error == ERROR_FILE_EXISTS) create_error = removal_error;
    *busy = taken_meanwhile || create_error == ERROR_SHARING_VIOLATION ||
            create_error == ERROR_ACCESS_DENIED;
    *error = static_cast<int>(create_error);
    return lock;
  }
  lock.open = true;
  lock.os = reinterpret_cast<std::intptr_t>(file);
  return lock;
}

void Win32ReleaseLockFile(const HeldFile& lock, const std::string&) {
  // Deleted as it closes.
  if (lock.open) CloseHandle(reinterpret_cast<HANDLE>(lock.os));
}

}  // namespace handover

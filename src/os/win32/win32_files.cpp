// The Windows file calls: files read, written, renamed and deleted, and a
// file's identity, flushing and copying.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/file_pieces.h"
#include "os/win32/win32_backend.h"

namespace handover {
namespace {

// True when the system takes the path for a device (NUL, CON, COM1, also
// with a directory before and an extension after them): its full form then
// is "\\.\<device>". Asked of the system itself, which knows the names of
// its own version. A path in the \\?\ form names no device.
bool IsDeviceName(const std::wstring& path) {
  // Any path with two leading backslashes stops here, so a network path such as \\server\share\NUL
  // is answered false without asking the system.
  if (path.compare(0, 2, L"\\\\") == 0) return false;
  wchar_t full[MAX_PATH + 1];
  const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH + 1, full, nullptr);
  // GetFullPathNameW returns 0 when it fails and the size it needs when the buffer is too small,
  // so both bounds on n turn those cases into false. "NUL" comes back as "\\.\NUL", n = 7, and
  // passes.
  return n > 4 && n < MAX_PATH + 1 && std::wstring_view(full, 4) == L"\\\\.\\";
}

// Compares directories by what they are, not by how they are spelled, so a short name, another
// case or a junction still matches. A directory that cannot be opened or identified counts as
// different.
bool SameDirectory(const std::wstring& a, const std::wstring& b) {
  DWORD volumes[2];
  ULONGLONG indexes[2];
  const std::wstring* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. Reparse points are
    // followed here, unlike in RemoveOwnEntry, because the directory finally reached is what
    // counts.
    HANDLE directory = CreateFileW(SystemPathW(*paths[i]).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return false;
    const bool known = HandleIdentity(directory, &volumes[i], &indexes[i]);
    CloseHandle(directory);
    if (!known) return false;
  }
  // A file index is unique only within its volume, so both numbers must agree.
  return volumes[0] == volumes[1] && indexes[0] == indexes[1];
}

// Splits a full path after its last separator.
void SplitPath(const std::wstring& path, std::wstring* directory, std::wstring* name) {
  // The separator stays with the directory: "C:\a.txt" gives "C:\" and "a.txt". Without it "C:"
  // would mean the current directory of that drive, and SameDirectory would open the wrong one.
  const size_t cut = path.find_last_of(L"\\/");
  *directory = cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
  *name = cut == std::wstring::npos ? path : path.substr(cut + 1);
}

}  // namespace

// True when the handle shows the file under the name and in the directory
// asked for: under Wine a Unix symbolic link opens as the file it leads to.
bool OpenedAsNamed(HANDLE handle, const std::wstring& path) {
  // MAX_PATH + 1 is only a first guess. When the name is longer, the call returns the size it
  // needs, which is not below buffer.size(), and the loop asks again with more room. Both success
  // and failure (0) end the loop.
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  DWORD n = 0;
  for (;;) {
    n = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n < buffer.size()) break;
    buffer.resize(n + 1);
  }
  // A failed query counts as a match, so callers go on where the system can give no final name for
  // the handle.
  if (n == 0) return true;
  std::wstring asked_directory, asked_name, final_directory, final_name;
  SplitPath(FullPathW(path), &asked_directory, &asked_name);
  SplitPath(WithoutLongPathPrefix(std::wstring(buffer.data(), n)), &final_directory, &final_name);
  // The last component is compared as text, ignoring case and independent of the locale; the rest
  // goes by identity, since the final path may spell the same directory differently.
  return CompareStringOrdinal(asked_name.c_str(), -1, final_name.c_str(), -1, TRUE) == CSTR_EQUAL &&
         SameDirectory(asked_directory, final_directory);
}

// The codes that mean nothing is at the path. Any other, such as access denied, leaves open
// whether something is there, and Win32FileIdentityOf then asks a second way.
bool NotFound(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_INVALID_NAME || code == ERROR_BAD_NETPATH;
}

// Reads a whole open file and leaves the handle open for its owner. It rewinds first, so a held
// file can be read more than once through the same handle. *out changes only on success.
bool ReadFromStart(HANDLE file, std::string* out, int* error) {
  LARGE_INTEGER size;
  LARGE_INTEGER start = {};
  if (!GetFileSizeEx(file, &size) || !SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  // The bound is 2 GiB: 2147483647 bytes pass, 2147483648 do not. It also keeps the size within
  // the DWORD that ReadFile takes in a single call.
  if (size.QuadPart >= (static_cast<LONGLONG>(1) << 31)) {
    *error = ERROR_FILE_TOO_LARGE;
    return false;
  }
  std::string buffer(static_cast<size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  // An empty file needs no read; got stays 0 and the result is an empty string with success.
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

// Gives the pair that tells whether two handles have the same file open. The index is put together
// from two halves: high 1 and low 2 give 0x100000002. On failure the outputs stay untouched and
// GetLastError still holds the reason, which Win32FileIdentityOf reads.
bool HandleIdentity(HANDLE handle, DWORD* volume, ULONGLONG* index, DWORD* attributes) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  *volume = info.dwVolumeSerialNumber;
  *index = (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  if (attributes != nullptr) *attributes = info.dwFileAttributes;
  return true;
}

// Removes whatever has the name and answers true when it was deleted or was not there. The check
// and the deletion use one handle, so what was checked is what goes. *error means something only
// after false; ERROR_FILE_EXISTS then stands for an entry that OpenedAsNamed turned down.
bool RemoveOwnEntry(const std::wstring& path, DWORD* error) {
  *error = ERROR_FILE_EXISTS;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so the link is deleted and not its target.
  // Without backup semantics a directory does not open, so this never removes one.
  HANDLE entry = CreateFileW(SystemPathW(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (entry == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    // Only a missing file counts as removed. With a missing directory a later create would fail
    // too, so that stays an error.
    return *error == ERROR_FILE_NOT_FOUND;
  }
  const bool own = OpenedAsNamed(entry, path);
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  // This only marks the entry for deletion; it goes when the last handle to it closes. Another
  // program that still has it open can therefore keep the name taken for a while after this
  // returns true.
  const bool deleted = own && SetFileInformationByHandle(entry, FileDispositionInfo, &disposition,
                                                         sizeof disposition) != 0;
  // Read before CloseHandle, which may replace the last error.
  if (own && !deleted) *error = GetLastError();
  CloseHandle(entry);
  return deleted;
}

bool Win32FileExists(const std::string& path) {
  const std::wstring system_path = SystemPath(path);
  const DWORD attributes = GetFileAttributesW(system_path.c_str());
  // A name like NUL can have attributes without being a file, hence the device check. It comes
  // last, so it is asked only when something that is not a directory answered.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         !IsDeviceName(system_path);
}

// Fails for a directory, a missing file or a read-only one; Win32ClearFileAttributes lifts the
// last obstacle.
bool Win32RemoveFile(const std::string& path) { return DeleteFileW(SystemPath(path).c_str()) != 0; }

bool Win32RenameNoReplace(const std::string& from, const std::string& to) {
  // Without flags MoveFileW never replaces an existing file.
  return MoveFileW(SystemPath(from).c_str(), SystemPath(to).c_str()) != 0;
}

bool Win32RemoveEmptyDirectory(const std::string& path) {
  return RemoveDirectoryW(SystemPath(path).c_str()) != 0;
}

bool Win32ReadWholeFile(const std::string& path, std::string* out, int* error) {
  out->clear();
  // Shared for reading only: the open fails while another program has the file open for writing,
  // so no half-written content is read.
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

// Makes a new file under the name for Win32CreateAndWriteFile and CreatePieceTarget. The caller
// owns the handle and must close it; INVALID_HANDLE_VALUE comes with *error set.
HANDLE CreateOwnFile(const std::string& path, DWORD access, int* error) {
  // What has the name goes first; CREATE_NEW then never opens what is
  // there, so nothing is written through a link.
  const std::wstring wide = Widen(path);
  DWORD removal_error = 0;
  const bool removed = RemoveOwnEntry(wide, &removal_error);
  // Tried even when the removal failed, since the old entry may have gone meanwhile. Sharing mode
  // 0 keeps all others out until the handle closes, so Win32FlushFile on the same path works only
  // after that.
  HANDLE file = CreateFileW(SystemPathW(wide).c_str(), access, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // "File exists" would hide why: report what kept the old entry there.
    const DWORD create_error = GetLastError();
    *error = static_cast<int>(!removed && create_error == ERROR_FILE_EXISTS ? removal_error
                                                                            : create_error);
  }
  return file;
}

WriteResult Win32CreateAndWriteFile(const std::string& path, const std::string& data, int* error) {
  HANDLE file = CreateOwnFile(path, GENERIC_READ | GENERIC_WRITE, error);
  // The two failures leave different things behind: after kCreateFailed this call has made no
  // file, after kWriteFailed an incomplete one stays at the path.
  if (file == INVALID_HANDLE_VALUE) return WriteResult::kCreateFailed;
  int write_error = 0;
  const bool ok =
      WritePiece(reinterpret_cast<PieceFile>(file), data.data(), data.size(), &write_error);
  CloseHandle(file);
  return ok ? WriteResult::kOk : WriteResult::kWriteFailed;
}

void Win32ClearFileAttributes(const std::string& path) {
  // Every attribute, not only read-only: the command interpreter's del
  // skips a hidden or system file, and the script would loop for good.
  SetFileAttributesW(SystemPath(path).c_str(), 0);
}

// Describes the entry itself, not what a link leads to. When nothing is there, the result is
// returned with its initial values.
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
      // A file can refuse to open and still show its attributes. The result then has both exists
      // and error set: something is there, but its identity is unknown.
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
    // Any reparse point counts as a link here, so junctions and mount points do too, not only
    // symbolic links.
    identity.is_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    identity.volume = volume;
    identity.index = index;
  } else {
    identity.error = static_cast<int>(GetLastError());
  }
  CloseHandle(file);
  return identity;
}

// FlushFileBuffers needs a handle with write access, even though nothing is written here; a
// read-only file therefore fails at the open.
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

bool Win32FlushDirectory(const std::string& path) {
  // A directory opened for backup semantics, for writing: NTFS flushes
  // its entries with its metadata; file systems that refuse it (FAT, some
  // redirectors) answer false, and what they keep is theirs.
  HANDLE directory = CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return false;
  const bool ok = FlushFileBuffers(directory) != 0;
  CloseHandle(directory);
  return ok;
}

// Makes the last component only; its parent must exist. A directory that is already there gives
// false with ERROR_ALREADY_EXISTS, for the caller to judge.
bool Win32MakeDirectory(const std::string& path, int* error) {
  if (CreateDirectoryW(SystemPath(path).c_str(), nullptr)) return true;
  *error = static_cast<int>(GetLastError());
  return false;
}

// Opens a file for reading along with its size at that moment. It shares everything, so a program
// that has the file open for writing does not by that alone refuse it, and the size may change
// later.
HANDLE OpenFileToRead(const std::string& path, std::uint64_t* size, int* error) {
  *size = 0;
  HANDLE file = CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = static_cast<int>(GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  LARGE_INTEGER length;
  const bool on_disk = GetFileType(file) == FILE_TYPE_DISK;
  if (!on_disk || !GetFileSizeEx(file, &length)) {
    *error = static_cast<int>(on_disk ? GetLastError() : ERROR_INVALID_FUNCTION);
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  *size = static_cast<std::uint64_t>(length.QuadPart);
  return file;
}

// The HANDLE itself travels inside PieceFile, cast there and back. From here on the source owns
// it, and ClosePieceFile ends it.
bool OpenPieceSource(const std::string& path, PieceSource* source, int* error) {
  HANDLE in = OpenFileToRead(path, &source->size, error);
  if (in == INVALID_HANDLE_VALUE) return false;
  source->file = reinterpret_cast<PieceFile>(in);
  return true;
}

// The source is ignored: the new file takes nothing from it. An existing entry at the path is
// removed first, by CreateOwnFile.
bool CreatePieceTarget(const std::string& path, const PieceSource*, PieceFile* file, int* error) {
  HANDLE out = CreateOwnFile(path, GENERIC_WRITE, error);
  if (out == INVALID_HANDLE_VALUE) return false;
  *file = reinterpret_cast<PieceFile>(out);
  return true;
}

// At the end of the file this succeeds with *got = 0. The capacity must fit in a DWORD, and one
// read may deliver less than asked.
bool ReadPiece(PieceFile file, char* buffer, std::size_t capacity, std::size_t* got, int* error) {
  DWORD n = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(file), buffer, static_cast<DWORD>(capacity), &n,
                nullptr)) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  *got = n;
  return true;
}

// Pieces are below 4 GiB, so one write each.
bool WritePiece(PieceFile file, const char* data, std::size_t size, int* error) {
  DWORD written = 0;
  if (size != 0 && !WriteFile(reinterpret_cast<HANDLE>(file), data, static_cast<DWORD>(size),
                              &written, nullptr)) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  // A short write is a failure although WriteFile reported success: with 4096 asked and 1000
  // written, no system error exists, so ERROR_WRITE_FAULT stands in. A size of 0 passes without a
  // write.
  if (written == size) return true;
  *error = ERROR_WRITE_FAULT;
  return false;
}

bool ClosePieceFile(PieceFile file, int* error) {
  if (CloseHandle(reinterpret_cast<HANDLE>(file))) return true;
  *error = static_cast<int>(GetLastError());
  return false;
}

bool Win32CopyWholeFile(const std::string& from, const std::string& to,
                        const CopyProgress* progress, int* error) {
  return CopyInPieces(from, to, progress, error);
}

bool Win32WriteNewFile(const std::string& path, const void* data, std::size_t size,
                       const CopyProgress* progress, int* error) {
  return WriteInPieces(path, data, size, progress, error);
}

// Nothing to copy: CreateOwnFile passes no security descriptor, so a new file gets its permissions
// from its directory.
bool Win32CopyFilePermissions(const std::string&, const std::string&) { return true; }

// Adds to a file that must already exist; it never creates one. Each step runs only if those
// before it succeeded, so nothing is written before the checks on the open handle have passed.
bool Win32AppendToFile(const std::string& path, const std::string& data, bool flush, int* error) {
  const std::wstring wide = Widen(path);
  HANDLE file =
      CreateFileW(SystemPathW(wide).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  // A file of its own: a link, or another name for the same file, would
  // carry the text to a file anywhere.
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(file, &info) != 0;
  if (ok &&
      ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
       info.nNumberOfLinks != 1 || !OpenedAsNamed(file, wide))) {
    // No system call need have failed here, so the code is set by hand for the common exit below
    // to pick up.
    SetLastError(ERROR_BAD_FILE_TYPE);
    ok = false;
  }
  LARGE_INTEGER end = {};
  ok = ok && SetFilePointerEx(file, end, nullptr, FILE_END) != 0;
  DWORD written = 0;
  ok = ok && (data.empty() ||
              (WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
               written == data.size()));
  ok = ok && (!flush || FlushFileBuffers(file) != 0);
  if (!ok) *error = static_cast<int>(GetLastError());
  CloseHandle(file);
  return ok;
}

// Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
// Write-through makes the call wait until the move is on disk.
bool Win32RenameReplacing(const std::string& from, const std::string& to) {
  return MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace handover

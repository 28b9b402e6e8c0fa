// The Windows file calls of the release layer and the publishing tool: a
// small file read whole, a folder's entries, a file of the owner's alone.
// Apart from the helper's files, so that its program links none of them.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "os/file_pieces.h"
#include "os/win32/win32_backend.h"

namespace handover {

bool Win32ReadSmallFile(const std::string& path, std::size_t limit, std::string* out, int* error) {
  out->clear();
  std::uint64_t size = 0;
  HANDLE file = OpenFileToRead(path, &size, error);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD failure = size > limit ? ERROR_FILE_TOO_LARGE : 0;
  // Room for the file as it is and one byte more, which tells a file that
  // grew meanwhile; more while it grows, up to one byte past the limit (a
  // room of the limit's size for every read would cost a small file that
  // much memory, zeroed).
  std::string data(failure == 0 ? static_cast<std::size_t>(size) + 1 : 0, '\0');
  std::size_t done = 0;
  while (failure == 0) {
    if (done == data.size()) {
      if (done > limit) break;
      data.resize(std::min(limit + 1, 2 * done));
    }
    const std::size_t rest = data.size() - done;
    DWORD got = 0;
    if (!ReadFile(file, data.data() + done,
                  rest > 0x40000000 ? 0x40000000 : static_cast<DWORD>(rest), &got, nullptr)) {
      failure = GetLastError();
      break;
    }
    if (got == 0) break;
    done += got;
  }
  if (failure == 0 && done > limit) failure = ERROR_FILE_TOO_LARGE;
  CloseHandle(file);
  if (failure != 0) {
    *error = static_cast<int>(failure);
    return false;
  }
  data.resize(done);
  *out = std::move(data);
  return true;
}

bool Win32ListDirectory(const std::string& path, std::vector<DirectoryEntry>* entries, int* error) {
  entries->clear();
  std::wstring directory = Widen(path);
  if (!directory.empty() && directory.back() != L'\\' && directory.back() != L'/') {
    directory += L'\\';
  }
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(SystemPathW(directory + L"*").c_str(), FindExInfoBasic, &data,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    DirectoryEntry entry{Narrow(name), DirectoryEntry::Kind::kFile};
    const DWORD attributes = data.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        IsReparseTagNameSurrogate(data.dwReserved0)) {
      entry.kind = DirectoryEntry::Kind::kLink;
    } else {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        entry.kind = DirectoryEntry::Kind::kDirectory;
      // Under Wine a Unix symbolic link lists as what it leads to, and
      // opens as that: a link after all.
      const std::wstring full = directory + name;
      HANDLE opened = CreateFileW(
          SystemPathW(full).c_str(), FILE_READ_ATTRIBUTES,
          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (opened != INVALID_HANDLE_VALUE) {
        if (!OpenedAsNamed(opened, full)) entry.kind = DirectoryEntry::Kind::kLink;
        CloseHandle(opened);
      }
    }
    entries->push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  const DWORD code = GetLastError();
  FindClose(find);
  if (code != ERROR_NO_MORE_FILES) {
    entries->clear();
    *error = static_cast<int>(code);
    return false;
  }
  return true;
}

namespace {

// The current user's SID, in `buffer`.
PSID CurrentUserSid(std::vector<unsigned char>* buffer) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  buffer->resize(size);
  const bool ok =
      size != 0 && GetTokenInformation(token, TokenUser, buffer->data(), size, &size) != 0;
  CloseHandle(token);
  return ok ? reinterpret_cast<TOKEN_USER*>(buffer->data())->User.Sid : nullptr;
}

// True for the SIDs that may read a file of the user's alone: the user,
// and the system and the administrators, who can read any file anyway.
bool MayReadOwnFile(PSID sid, PSID user) {
  if (EqualSid(sid, user)) return true;
  return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

}  // namespace

bool Win32CreateOwnerOnlyFile(const std::string& path, const std::string& data, int* error) {
  std::vector<unsigned char> user_buffer;
  const PSID user = CurrentUserSid(&user_buffer);
  if (user == nullptr) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  // One entry, for the user, and none inherited from the directory.
  const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user);
  std::vector<DWORD> acl_buffer((acl_size + sizeof(DWORD) - 1) / sizeof(DWORD));
  PACL acl = reinterpret_cast<PACL>(acl_buffer.data());
  SECURITY_DESCRIPTOR descriptor;
  if (!InitializeAcl(acl, acl_size, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) ||
      !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  // CREATE_NEW: only where no entry is, a link included.
  const std::wstring system_path = SystemPath(path);
  HANDLE file = CreateFileW(system_path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  int write_error = 0;
  bool ok = WritePiece(reinterpret_cast<PieceFile>(file), data.data(), data.size(), &write_error);
  if (ok && !FlushFileBuffers(file)) {
    write_error = static_cast<int>(GetLastError());
    ok = false;
  }
  CloseHandle(file);
  if (!ok) {
    *error = write_error;
    DeleteFileW(system_path.c_str());
  }
  return ok;
}

bool Win32IsOwnerOnlyFile(const std::string& path) {
  const std::wstring system_path = SystemPath(path);
  const DWORD attributes = GetFileAttributesW(system_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  DWORD size = 0;
  GetFileSecurityW(system_path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
  PSECURITY_DESCRIPTOR descriptor = buffer.data();
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  std::vector<unsigned char> user_buffer;
  const PSID user = CurrentUserSid(&user_buffer);
  if (size == 0 || user == nullptr ||
      !GetFileSecurityW(system_path.c_str(), DACL_SECURITY_INFORMATION, descriptor, size, &size) ||
      !GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted)) {
    return false;
  }
  // No DACL at all lets everyone in.
  if (!present || acl == nullptr) return false;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) return false;
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (!MayReadOwnFile(reinterpret_cast<PSID>(&allowed->SidStart), user)) return false;
  }
  return true;
}

}  // namespace handover

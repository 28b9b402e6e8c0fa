// Paths on Windows: of any length in the wide file calls, and in the
// forms the calls and the command interpreter that know no long path take.
#include <string>
#include <string_view>
#include <vector>

#include "os/win32/win32_backend.h"

namespace handover {
namespace {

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

}  // namespace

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

std::wstring WithoutLongPathPrefix(const std::wstring& path) {
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
  return path;
}

std::wstring WithinMaxPath(const std::wstring& path) {
  if (path.size() < MAX_PATH) return path;
  // A directory's trailing separator is put back after the short form.
  const bool trailing = path.back() == L'\\';
  std::wstring short_path = ShortPathW(trailing ? path.substr(0, path.size() - 1) : path);
  if (trailing && !short_path.empty()) short_path += L'\\';
  return !short_path.empty() && short_path.size() < MAX_PATH ? short_path : path;
}

std::wstring StartingDirectory(const std::wstring& directory) {
  // A process's current directory holds at most MAX_PATH - 2 characters and
  // its separator: a longer one is refused, and Wine copies it into a buffer
  // of MAX_PATH all the same. The nearest one up that fits, in its short form.
  std::wstring at = WithoutLongPathPrefix(FullPathW(directory));
  while (!at.empty()) {
    if (at.back() != L'\\') at += L'\\';
    const std::wstring within = WithinMaxPath(at);
    if (within.size() < MAX_PATH - 1) return within;
    at.pop_back();
    const size_t cut = at.find_last_of(L'\\');
    if (cut == std::wstring::npos || cut < 2) break;
    at.resize(cut);
  }
  return std::wstring();
}

std::string Win32FullPathOf(const std::string& path) { return Narrow(FullPathW(Widen(path))); }

namespace {

// True for a name the system may have made as a short 8.3 name: a "~" in
// at most 8 characters, with at most one extension of at most 3, and no
// wildcard (which a directory's listing would match as one).
bool MayBeShortName(std::wstring_view part) {
  if (part.find(L'~') == std::wstring_view::npos) return false;
  if (part.find_first_of(L"*?") != std::wstring_view::npos) return false;
  const size_t dot = part.find(L'.');
  const size_t base = dot == std::wstring_view::npos ? part.size() : dot;
  const bool one_extension =
      dot == std::wstring_view::npos ||
      (part.size() - dot - 1 <= 3 && part.find(L'.', dot + 1) == std::wstring_view::npos);
  return base >= 1 && base <= 8 && one_extension;
}

// Where the names of a full path begin: after "C:\" or "\\server\share\".
size_t FirstNameAt(const std::wstring& full) {
  if (IsAbsoluteDrivePath(full)) return 3;
  if (!IsUncPath(full)) return full.size();
  const size_t server_end = full.find(L'\\', 2);
  if (server_end == std::wstring::npos) return full.size();
  const size_t share_end = full.find(L'\\', server_end + 1);
  return share_end == std::wstring::npos ? full.size() : share_end + 1;
}

// The full path with the long form of its longest part that exists: an 8.3
// name is its long name, the rest as it is. Name by name, from each
// directory's listing: the system's call for the whole path gives a path
// in the \\?\ form back as it is under Wine, and a folder in its short
// form may well need that form.
std::wstring LongPathW(const std::string& path) {
  // The full path: "/" is "\", "." and ".." are resolved, and the trailing
  // dots and blanks of a name are dropped, as every file call drops them.
  std::wstring key = WithoutLongPathPrefix(FullPathW(Widen(path)));
  for (size_t start = FirstNameAt(key); start < key.size();) {
    size_t end = key.find(L'\\', start);
    if (end == std::wstring::npos) end = key.size();
    if (MayBeShortName(std::wstring_view(key).substr(start, end - start))) {
      WIN32_FIND_DATAW found;
      const HANDLE find = FindFirstFileW(SystemPathW(key.substr(0, end)).c_str(), &found);
      // Not there: nor is anything below it, which keeps its spelling.
      if (find == INVALID_HANDLE_VALUE) break;
      FindClose(find);
      const std::wstring name(found.cFileName);
      key.replace(start, end - start, name);
      end = start + name.size();
    }
    start = end + 1;
  }
  return key;
}

}  // namespace

std::string Win32LongPathOf(const std::string& path) {
  // The \\?\ form is taken as it stands: there a trailing dot is a name of
  // its own, which the plain form would drop.
  if (HasLongPathPrefix(Widen(path))) return path;
  return Narrow(LongPathW(path));
}

std::string Win32ComparablePath(const std::string& path) {
  std::wstring key = LongPathW(path);
  // "C:\dir\" and "C:\dir" are one directory; the root keeps its separator.
  while (key.size() > 3 && key.back() == L'\\') key.pop_back();
  // Names are compared without regard to case, by the system's own table.
  if (!key.empty()) {
    std::wstring upper(key.size(), L'\0');
    const int n =
        LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, key.data(), static_cast<int>(key.size()),
                     &upper[0], static_cast<int>(upper.size()));
    if (n == static_cast<int>(key.size())) key = upper;
  }
  return Narrow(key);
}

bool Win32IsAbsolutePath(const std::string& path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
  return path.size() >= 3 &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && separator(path[2]);
}

const char* Win32PathSeparators() { return "\\:"; }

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

}  // namespace handover

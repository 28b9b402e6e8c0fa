// The Windows backend: Win32Name for each operation of os_ops.def, defined
// in the file of its subject (win32_files.cpp, win32_locks.cpp,
// win32_text.cpp, win32_paths.cpp, win32_process.cpp, win32_startup.cpp)
// and gathered into one table by win32_backend.cpp; and what those files
// share. Every call is the wide one: Widen and Narrow are the one place
// where text changes its form.
#ifndef HANDOVER_OS_WIN32_WIN32_BACKEND_H_
#define HANDOVER_OS_WIN32_WIN32_BACKEND_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "os/os.h"

namespace handover {

#define HANDOVER_OS_OP(Name, member, Ret, Params, Args) Ret Win32##Name Params;
#define HANDOVER_OS_NORETURN_OP(Name, member, Params, Args) [[noreturn]] void Win32##Name Params;
#include "os/os_ops.def"

// --- The one pair of conversions (win32_text.cpp) ----------------------------

// Text in a code page (UTF-8 unless said otherwise) as UTF-16. Bytes that
// form no character become the code page's default character, as in the
// system's own ANSI calls.
std::wstring Widen(std::string_view text, UINT code_page = CP_UTF8);

// UTF-16 as text in a code page. `exact`, when given, tells whether the
// text reads back as the very same characters: no default character, no
// best fit, no lone surrogate replaced.
std::string Narrow(std::wstring_view wide, UINT code_page = CP_UTF8, bool* exact = nullptr);

// --- Paths of any length (win32_paths.cpp) -----------------------------------

// The full, absolute form of a path, of any length; the path itself when
// the system cannot make one.
std::wstring FullPathW(const std::wstring& path);

// The path as the wide file calls take it. A path short enough is passed as
// it stands, so it means what it always meant. A longer one is given the
// \\?\ form, which lifts the limit but also switches off the system's own
// clean-up of the path: so the full path is made first, which resolves a
// relative path, "." and ".." and "/".
std::wstring SystemPathW(const std::wstring& wide);
std::wstring SystemPath(const std::string& path);

// The path without its \\?\ (or \\?\UNC\) form.
std::wstring WithoutLongPathPrefix(const std::wstring& path);

// A path for the calls that know no \\?\ form (the current directory of a
// new process, the shell, the command interpreter): as it stands when it is
// within MAX_PATH, else its short form when that is.
std::wstring WithinMaxPath(const std::wstring& path);

// A current directory for a new process: `directory` within MAX_PATH (as it
// stands, else its short form), else the nearest directory above it that
// is; empty when none is.
std::wstring StartingDirectory(const std::wstring& directory);

// --- What the file calls and the locks share (win32_files.cpp) -------------

// Reads an open file of below 2 GiB from its start.
bool ReadFromStart(HANDLE file, std::string* out, int* error);

// The volume and file index of what the handle has open, and its
// attributes when asked for.
bool HandleIdentity(HANDLE handle, DWORD* volume, ULONGLONG* index, DWORD* attributes = nullptr);

// Deletes the entry of this name itself (a file, or a link: never what it
// leads to); true when nothing of that name is left. Under Wine a Unix
// symbolic link looks like the file it leads to, and a delete reaches that
// file: so the entry is deleted only when its handle shows it under the
// name and in the directory asked for. `error` gets the system's code of
// what kept the entry.
bool RemoveOwnEntry(const std::wstring& path, DWORD* error);

// True when the handle shows the file under the name and in the directory
// asked for: under Wine a Unix symbolic link opens as the file it leads to.
bool OpenedAsNamed(HANDLE handle, const std::wstring& path);

// Opens an existing file on a disk to read it, sharing it with every
// other use (so no rename or delete waits on it); a pipe or device, whose
// reads could block, is refused. INVALID_HANDLE_VALUE, with `error` set,
// when it cannot; its size in `size`.
HANDLE OpenFileToRead(const std::string& path, std::uint64_t* size, int* error);

// A new file of its own in place of whatever entry has the name (see
// RemoveOwnEntry), shared with nobody and open with `access`, so that
// nothing is ever written through a link; INVALID_HANDLE_VALUE, with
// `error` set, when it cannot be made.
HANDLE CreateOwnFile(const std::string& path, DWORD access, int* error);

}  // namespace handover

#endif  // HANDOVER_OS_WIN32_WIN32_BACKEND_H_

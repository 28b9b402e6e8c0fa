// The one seam between handover and the operating system and runtime.
//
// Everything outside src/os reaches the system only through these plain
// functions. Each one calls through the current table of operations
// (os_ops.h), so tests can put a backend in between that counts the
// calls and fails or stops the k-th one.
#ifndef HANDOVER_OS_OS_H_
#define HANDOVER_OS_OS_H_

#include <cstdint>
#include <string>

namespace handover {

// --- Files -----------------------------------------------------------------

// True exactly when an entry of this literal name exists and is neither a
// directory nor a device (NUL, CON, COM1 and the like on Windows, device
// nodes on POSIX). Hidden, system and read-only files count as present.
bool FileExists(const std::string& path);

// Deletes a file (never a directory). False when nothing was deleted.
bool RemoveFile(const std::string& path);

// Renames `from` to `to`. Fails and changes nothing when `to` exists or
// `from` does not: it never replaces.
bool RenameNoReplace(const std::string& from, const std::string& to);

// Removes an empty directory.
bool RemoveEmptyDirectory(const std::string& path);

// Reads the whole file into `out`. On failure (it cannot be opened, or a
// read fails) `out` is empty and `error` holds the system's error code.
// Files of 2 GiB or more are refused.
bool ReadWholeFile(const std::string& path, std::string* out, int* error);

enum class WriteResult { kOk, kCreateFailed, kWriteFailed };

// Creates a new file in place of whatever entry has that name and writes
// `data` in one piece. The entry (a file, or a link as a link, never what it
// leads to) is deleted first, and the file is created only where nothing is
// left: nothing is ever written through a link. `error` gets the system's
// code when the file cannot be created.
WriteResult CreateAndWriteFile(const std::string& path, const std::string& data, int* error);

// Clears read-only and the like, so that the file can be deleted; on the
// entry itself, never through a symbolic link.
void ClearFileAttributes(const std::string& path);

// A file opened by HoldFile.
struct HeldFile {
  bool open = false;
  std::intptr_t os = -1;  // HANDLE on Windows, a descriptor on POSIX
};

// Opens an existing file for reading and holds it against every other
// opener until it is released: on Windows it is shared with nobody, on
// POSIX it carries an exclusive lock (and still has the name it was opened
// by). `for_deletion` also asks for the right to delete it. On failure
// `open` is false and `error` holds the system's code.
HeldFile HoldFile(const std::string& path, bool for_deletion, int* error);

// Reads the whole held file into `out`, like ReadWholeFile.
bool ReadHeldFile(const HeldFile& file, std::string* out, int* error);

// Deletes the held file (held for deletion), named `path`: on POSIX at
// once, on Windows as it is released. False when it cannot be deleted.
bool DeleteHeldFile(const HeldFile& file, const std::string& path);

// Closes the held file; other openers may have it again.
void ReleaseHeldFile(const HeldFile& file);

// The full, absolute form of a path (links are not resolved).
std::string FullPathOf(const std::string& path);

// The system's own text for an error code, untrimmed.
std::string SystemErrorText(int code);

// The system's error code for a file name that cannot be used.
int InvalidNameErrorCode();

// --- Text ------------------------------------------------------------------
//
// Every string above the seam is UTF-8 on Windows (the backend speaks the
// wide API) and bytes on POSIX.

// Compares two whole lines the user's locale's way, ignoring letter case:
// negative, zero or positive like strcmp.
int CompareTextLines(const std::string& a, const std::string& b);

// A byte string whose byte order (std::string comparison) is the order of
// CompareTextLines, so that a sort can convert each line once.
std::string CollationKeyOf(const std::string& line);

// Text in the system's ANSI code page (a list without the UTF-8 mark) as
// UTF-8, converted line by line the way the system's own ANSI calls convert
// it. POSIX works in bytes and returns the text as it is.
std::string AnsiToUtf8(std::string text);

// The path as the command interpreter reads it back from a batch file as
// exactly this file, within its path limit: the full path in the OEM code
// page, else its short form; empty when no form does.
std::string ToBatchFileCodePage(const std::string& path);

// The separators that end a directory name in a path ("\\:" on Windows, "/"
// on POSIX); the first one is the one appended to a directory.
const char* PathSeparators();

// --- Process and start-up --------------------------------------------------

// The full path of the program's own executable, never cut short; empty,
// with the system's error code in `error`, when it cannot be learned.
std::string OwnModulePath(int* error);

// The full command line of the process, program name included.
std::string ProcessCommandLine();

// Where an error was raised: the file name of its module (without the
// directory) and the address as an offset from that module's base.
void DescribeCodeAddress(const void* address, std::string* module_name, std::uintptr_t* offset);

struct ProcessHandle {
  bool open = false;
  std::intptr_t os = 0;  // HANDLE on Windows, a pidfd (or -1) on POSIX
  std::int32_t pid = 0;
  // A process started suspended: its main thread on Windows, the pipes that
  // release it and report its start on POSIX. Zero once it runs.
  std::intptr_t thread = 0;
};

// Opens the process with every right needed to end it; `open` is false when
// it names no process or may not be ended.
ProcessHandle OpenCallerProcess(std::int32_t pid);
bool TerminateCallerProcess(const ProcessHandle& process);
void CloseProcess(const ProcessHandle& process);

void PauseMilliseconds(unsigned ms);

// The shell's default action for the target, shown normally. The result is
// for tests only; the program ignores it.
bool ShellOpen(const std::string& target);

// Starts the batch script hidden, at idle priority, with `directory` as the
// current directory and `command_line` (the script path in double quotes)
// as its command line. Closes whatever handles the start gave.
bool StartHiddenScript(const std::string& command_line, const std::string& directory);

// Ends the process through the runtime's ordinary shut-down.
[[noreturn]] void EndProcess(int exit_code);

// The runtime's last-chance report: a task-modal error box titled
// "Application Error" on Windows, standard error on POSIX.
void ShowErrorBox(const std::string& text);

// Called once at start-up: takes the locale from the environment and the like.
void InitializeRuntime();

// --- What the client library needs ----------------------------------------

// A file's own id, which a rename keeps: volume serial and file index on
// Windows, device and inode on POSIX. A link is the entry itself.
struct FileIdentity {
  bool exists = false;  // an entry of that name exists
  bool is_directory = false;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  int error = 0;  // the system's code when the entry could not be examined
};

// True when both name existing entries with the same id.
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.exists && b.exists && a.volume == b.volume && a.index == b.index;
}

FileIdentity FileIdentityOf(const std::string& path);

// Writes the file's data to the disk.
bool FlushFile(const std::string& path, int* error);

// Makes the names in a directory (a rename into it, say) durable. Nothing
// to do on Windows, whose file systems log their names.
bool FlushDirectory(const std::string& path);

// Creates one directory whose parent exists.
bool MakeDirectory(const std::string& path, int* error);

// Copies the file's content (and on POSIX its permissions) to `to`, which
// is created or emptied first.
bool CopyWholeFile(const std::string& from, const std::string& to, int* error);

// Gives `to` the permissions of `from` (POSIX: the mode bits, so that a new
// version of a program can be run; Windows has none that a new version
// needs, and read-only must not travel).
bool CopyFilePermissions(const std::string& from, const std::string& to);

// True for a path that names one place whatever the current directory is.
bool IsAbsolutePath(const std::string& path);

// A UTF-8 text in the ANSI code page: false when a character does not
// convert exactly. On POSIX bytes are bytes.
bool ToAnsiExactly(const std::string& utf8, std::string* ansi);

std::int32_t CurrentProcessId();

// The system's error code of the last call that failed on this thread.
int LastSystemError();

// Starts `program` with `command_line` (Windows quoting; the program's
// path first) in `directory`, with no handles inherited, suspended: it runs
// only after ResumeProcess, so that its identity can be recorded first.
bool StartProcessSuspended(const std::string& program, const std::string& command_line,
                           const std::string& directory, ProcessHandle* process, int* error);
// Lets a suspended process run; false (with `error`) when it cannot run.
bool ResumeProcess(ProcessHandle* process, int* error);

// Opens a process only to wait for it; `open` is false when there is none.
ProcessHandle OpenWaitableProcess(std::int32_t pid);
// When the process started, as the system counts (0 when unknown): with the
// id it names the process exactly, though ids are used again.
std::uint64_t ProcessStartTime(const ProcessHandle& process);
// True once the process has ended; waits at most `timeout_ms`
// (0xFFFFFFFF: for ever).
bool WaitForProcess(const ProcessHandle& process, unsigned timeout_ms);

}  // namespace handover

#endif  // HANDOVER_OS_OS_H_

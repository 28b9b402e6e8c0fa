// The POSIX backend's pieces, gathered into one table by posix_backend.cpp.
#ifndef HANDOVER_OS_POSIX_POSIX_BACKEND_H_
#define HANDOVER_OS_POSIX_POSIX_BACKEND_H_

#include <cstdint>
#include <string>

#include "os/os.h"

namespace handover {

bool PosixFileExists(const std::string& path);
bool PosixRemoveFile(const std::string& path);
bool PosixRenameNoReplace(const std::string& from, const std::string& to);
bool PosixRemoveEmptyDirectory(const std::string& path);
bool PosixReadWholeFile(const std::string& path, std::string* out, int* error);
WriteResult PosixCreateAndWriteFile(const std::string& path, const std::string& data, int* error);
void PosixClearFileAttributes(const std::string& path);
HeldFile PosixHoldFile(const std::string& path, bool for_deletion, int* error);
bool PosixReadHeldFile(const HeldFile& file, std::string* out, int* error);
bool PosixDeleteHeldFile(const HeldFile& file, const std::string& path);
void PosixReleaseHeldFile(const HeldFile& file);
std::string PosixFullPathOf(const std::string& path);
std::string PosixSystemErrorText(int code);
int PosixInvalidNameErrorCode();
// Writes all of `data`; false when the descriptor takes no more.
bool PosixWriteAll(int fd, const std::string& data);
// The two pipe ends of a suspended process (the one that releases it and
// the one that reports its start), packed into ProcessHandle::thread, each
// plus one, so that zero means none.
inline std::intptr_t PackPipes(int resume_fd, int report_fd) {
  return static_cast<std::intptr_t>((static_cast<std::uint64_t>(report_fd + 1) << 32) |
                                    static_cast<std::uint64_t>(resume_fd + 1));
}
inline int ResumeEnd(std::intptr_t thread) {
  return static_cast<int>(static_cast<std::uint64_t>(thread) & 0xFFFFFFFFu) - 1;
}
inline int ReportEnd(std::intptr_t thread) {
  return static_cast<int>(static_cast<std::uint64_t>(thread) >> 32) - 1;
}
// The whole of a file that tells its size as 0 (those under /proc); empty
// when it cannot be read.
std::string PosixReadProcFile(const char* path);

int PosixCompareTextLines(const std::string& a, const std::string& b);
std::string PosixCollationKeyOf(const std::string& line);

std::string PosixOwnModulePath(int* error);
std::string PosixProcessCommandLine();
void PosixDescribeCodeAddress(const void* address, std::string* module_name,
                              std::uintptr_t* offset);
ProcessHandle PosixOpenCallerProcess(std::int32_t pid);
bool PosixTerminateCallerProcess(const ProcessHandle& process);
void PosixCloseProcess(const ProcessHandle& process);
void PosixPauseMilliseconds(unsigned ms);
bool PosixShellOpen(const std::string& target);
bool PosixStartHiddenScript(const std::string& command_line, const std::string& directory);
[[noreturn]] void PosixEndProcess(int exit_code);
void PosixShowErrorBox(const std::string& text);
void PosixInitializeRuntime();

FileIdentity PosixFileIdentityOf(const std::string& path);
bool PosixFlushFile(const std::string& path, int* error);
bool PosixFlushDirectory(const std::string& path);
bool PosixMakeDirectory(const std::string& path, int* error);
bool PosixCopyWholeFile(const std::string& from, const std::string& to, int* error);
bool PosixCopyFilePermissions(const std::string& from, const std::string& to);
bool PosixIsAbsolutePath(const std::string& path);
bool PosixToAnsiExactly(const std::string& utf8, std::string* ansi);
std::int32_t PosixCurrentProcessId();
int PosixLastSystemError();
bool PosixStartProcessSuspended(const std::string& program, const std::string& command_line,
                                const std::string& directory, ProcessHandle* process, int* error);
bool PosixResumeProcess(ProcessHandle* process, int* error);
ProcessHandle PosixOpenWaitableProcess(std::int32_t pid);
std::uint64_t PosixProcessStartTime(const ProcessHandle& process);
bool PosixWaitForProcess(const ProcessHandle& process, unsigned timeout_ms);

}  // namespace handover

#endif  // HANDOVER_OS_POSIX_POSIX_BACKEND_H_

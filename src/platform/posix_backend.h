// The POSIX backend's pieces, gathered into one table by posix_backend.cpp.
#ifndef HANDOVER_PLATFORM_POSIX_BACKEND_H_
#define HANDOVER_PLATFORM_POSIX_BACKEND_H_

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace handover::posix {

bool FileExists(const std::string& path);
bool RemoveFile(const std::string& path);
bool RenameNoReplace(const std::string& from, const std::string& to);
bool RemoveDirectory(const std::string& path);
// Goes into the table as it is, so its signature must stay that of the read_whole_file member; the
// same holds for the other functions listed there.
bool ReadWholeFile(const std::string& path, std::string* out, int* error);
WriteResult CreateAndWriteFile(const std::string& path, const std::string& data, int* error);
void ClearFileAttributes(const std::string& path);
std::string FullPathOf(const std::string& path);
std::string SystemErrorText(int code);
// Called directly by InvalidNameErrorCode, not through the table.
int InvalidNameError();
// Writes all of `data`; false when the descriptor takes no more.
bool WriteAll(int fd, const std::string& data);

// Lines that differ only in case compare as equal, because both are folded to lower case first.
int CompareTextLines(const std::string& a, const std::string& b);
// Four bytes for each weight, the highest first: a weight of 0x102 becomes 00 00 01 02, so
// comparing bytes compares weights.
std::string CollationKeyOf(const std::string& line);

std::string OwnModulePath();
std::string ProcessCommandLine();
void DescribeCodeAddress(const void* address, std::string* module_name, std::uintptr_t* offset);
ProcessHandle OpenCallerProcess(std::int32_t pid);
bool TerminateCallerProcess(const ProcessHandle& process);
void CloseProcess(const ProcessHandle& process);
void PauseMilliseconds(unsigned ms);
bool ShellOpen(const std::string& target);
bool StartHiddenScript(const std::string& command_line, const std::string& directory);
// The only one here that is declared not to return; EndProcess in platform.cpp still puts an abort
// after its call through the table.
[[noreturn]] void EndProcess(int exit_code);
void ShowErrorBox(const std::string& text);
void InitializeRuntime();

}  // namespace handover::posix

#endif  // HANDOVER_PLATFORM_POSIX_BACKEND_H_

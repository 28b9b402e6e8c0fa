// The Windows calls that the client library needs, for the table in
// win32_backend.cpp. Paths are UTF-8 and cross to the wide API here.
#ifndef HANDOVER_OS_WIN32_WIN32_CLIENT_H_
#define HANDOVER_OS_WIN32_WIN32_CLIENT_H_

#include <cstdint>
#include <string>

#include "os/os.h"

namespace handover {

FileIdentity Win32FileIdentityOf(const std::string& path);
bool Win32FlushFile(const std::string& path, int* error);
bool Win32FlushDirectory(const std::string& path);
bool Win32MakeDirectory(const std::string& path, int* error);
bool Win32CopyWholeFile(const std::string& from, const std::string& to, int* error);
bool Win32IsAbsolutePath(const std::string& path);
bool Win32ToAnsiExactly(const std::string& utf8, std::string* ansi);
std::int32_t Win32CurrentProcessId();
int Win32LastSystemError();
bool Win32StartProcessSuspended(const std::string& program, const std::string& command_line,
                                const std::string& directory, ProcessHandle* process, int* error);
bool Win32ResumeProcess(ProcessHandle* process, int* error);
ProcessHandle Win32OpenWaitableProcess(std::int32_t pid);
std::uint64_t Win32ProcessStartTime(const ProcessHandle& process);
bool Win32WaitForProcess(const ProcessHandle& process, unsigned timeout_ms);

}  // namespace handover

#endif  // HANDOVER_OS_WIN32_WIN32_CLIENT_H_

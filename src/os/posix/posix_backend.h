// The POSIX backend: PosixName for each operation of os_ops.def, defined
// in the file of its subject (posix_files.cpp, posix_locks.cpp,
// posix_text.cpp, posix_paths.cpp, posix_process.cpp, posix_startup.cpp)
// and gathered into one table by posix_backend.cpp; and what those files
// share.
#ifndef HANDOVER_OS_POSIX_POSIX_BACKEND_H_
#define HANDOVER_OS_POSIX_POSIX_BACKEND_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/os.h"

namespace handover {

#define HANDOVER_OS_OP(Name, member, Ret, Params, Args) Ret Posix##Name Params;
#define HANDOVER_OS_NORETURN_OP(Name, member, Params, Args) [[noreturn]] void Posix##Name Params;
#include "os/os_ops.def"

// Reads a regular file of below 2 GiB from its start; `error` as errno.
bool PosixReadRegularFile(int fd, std::string* out, int* error);

// Opens an existing regular file to read it, never waiting on a FIFO or a
// device: -1, with `error` set (EINVAL for anything but a regular file),
// when it cannot; its status in `st`.
int PosixOpenFileToRead(const std::string& path, struct stat* st, int* error);

// A new file of its own in place of whatever entry has the name, open for
// writing, as CreateAndWriteFile makes it; -1, with `error` set, when it
// cannot be made.
int PosixCreateOwnFile(const std::string& path, mode_t mode, int* error);

// Writes all of `data`; false (errno set) when the descriptor takes no more.
bool PosixWriteAll(int fd, const char* data, std::size_t size);
inline bool PosixWriteAll(int fd, const std::string& data) {
  return PosixWriteAll(fd, data.data(), data.size());
}

// The whole of a file that tells its size as 0 (those under /proc); empty
// when it cannot be read.
std::string PosixReadProcFile(const char* path);

// Takes the locale from the environment, once, if InitializeRuntime asked
// for it: called by whatever needs the locale.
void PosixTakePendingLocale();

// Runs a batch script that ParseBatchScript accepts, as the command
// interpreter would: the stand-in for a hidden script start. A script it
// refuses runs not at all.
void PosixRunBatchScript(const std::string& script_path);

}  // namespace handover

#endif  // HANDOVER_OS_POSIX_POSIX_BACKEND_H_

// POSIX stand-ins for the program's start-up, its errors and its end: the
// module path, command line and environment, the system's error codes and
// texts, the last-chance report.
#include <dlfcn.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/posix/posix_backend.h"

namespace handover {
namespace {

bool g_locale_pending = false;

std::string ReadLink(const char* path) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t n = readlink(path, buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

void PosixInitializeRuntime() {
  // Only when a comparison first needs it: loading the locale is a good
  // part of the start of a run that has no list to sort.
  g_locale_pending = true;
}

void PosixTakePendingLocale() {
  if (!g_locale_pending) return;
  g_locale_pending = false;
  std::setlocale(LC_COLLATE, "");
  std::setlocale(LC_CTYPE, "");
}

std::string PosixOwnModulePath(int* error) {
  errno = 0;
  std::string path = ReadLink("/proc/self/exe");
  // Over PATH_MAX the link cannot be read (ENAMETOOLONG).
  if (path.empty()) *error = errno != 0 ? errno : ENOENT;
  return path;
}

FileIdentity PosixRunningExecutableIdentity() {
  // The link leads to the file itself, also once it is renamed or deleted.
  FileIdentity running;
  struct stat st;
  if (stat("/proc/self/exe", &st) != 0) return running;
  running.exists = true;
  running.volume = static_cast<std::uint64_t>(st.st_dev);
  running.index = static_cast<std::uint64_t>(st.st_ino);
  return running;
}

std::string PosixProcessCommandLine() {
  // Quote every argument the way a Windows caller would, so that the one
  // splitter reads it; a quote inside an argument cannot be passed on.
  std::string raw = PosixReadProcFile("/proc/self/cmdline");
  std::string line;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    if (!line.empty()) line += ' ';
    line += '"';
    for (size_t i = start; i < end; ++i) {
      if (raw[i] != '"') line += raw[i];
    }
    line += '"';
    start = end + 1;
  }
  return line;
}

int PosixLastSystemError() { return errno; }

bool PosixIsFileLockError(int code) {
  return code == EACCES || code == EPERM || code == EBUSY || code == ETXTBSY;
}

std::string PosixTakeEnvironmentVariable(const std::string& name) {
  const char* value = getenv(name.c_str());
  if (value == nullptr) return std::string();
  std::string taken = value;
  unsetenv(name.c_str());
  return taken;
}

namespace {

// strerror_r in either of its forms: GNU's returns the text, the POSIX one
// fills the buffer. Unlike strerror, safe on any thread.
[[maybe_unused]] const char* ErrorTextOf(const char* text, const char*) { return text; }
[[maybe_unused]] const char* ErrorTextOf(int result, const char* buffer) {
  return result == 0 ? buffer : "";
}

}  // namespace

std::string PosixSystemErrorText(int code) {
  char buffer[256] = "";
  return ErrorTextOf(strerror_r(code, buffer, sizeof buffer), buffer);
}

int PosixInvalidNameErrorCode() { return EINVAL; }

void PosixDescribeCodeAddress(const void* address, std::string* module_name,
                              std::uintptr_t* offset) {
  Dl_info info{};
  std::string path;
  std::uintptr_t base = 0;
  if (dladdr(address, &info) != 0) {
    if (info.dli_fname != nullptr) path = info.dli_fname;
    base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  }
  int error = 0;
  if (path.empty()) path = PosixOwnModulePath(&error);
  size_t slash = path.rfind('/');
  *module_name = slash == std::string::npos ? path : path.substr(slash + 1);
  *offset = reinterpret_cast<std::uintptr_t>(address) - base;
}

void PosixShowErrorBox(const std::string& text) { PosixWriteAll(STDERR_FILENO, text); }

bool PosixWriteStandardStream(int stream, const std::string& text) {
  return PosixWriteAll(stream == 2 ? STDERR_FILENO : STDOUT_FILENO, text);
}

void PosixEndProcess(int exit_code) { std::exit(exit_code); }

}  // namespace handover

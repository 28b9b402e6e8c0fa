// A stand-in for the application that starts handover, for the end-to-end
// tests.
//
//   handover_fake_app PID_FILE   records its process id in PID_FILE (written
//                                whole under another name, then renamed) and
//                                waits to be killed.
//   handover_fake_app            the relaunch: appends a marker with its
//                                argument count, command line and current
//                                directory (UTF-8, long forms) to
//                                "handover_fake_app.relaunched" beside its own
//                                executable, and exits.
//
// It never ends by itself while waiting (only after ten minutes, with exit
// code 3, so that a failed test leaves nothing behind for long): an ended
// caller was ended by handover.
#ifdef _WIN32
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <string>

#ifdef _WIN32
#include "support/wide_utf8.h"
#endif

namespace {

const char kMarkerName[] = "handover_fake_app.relaunched";
const unsigned kGiveUpSeconds = 600;

#ifdef _WIN32
// Every text in UTF-8, the paths of any length: the marker must name a
// Cyrillic folder or one of 300 characters as it is.
using handover::testutil::Utf8;
using handover::testutil::Wide;
// The long form of a path the shell may have given in its short form.
std::wstring LongForm(const std::wstring& path) {
  std::wstring buffer(32768, L'\0');
  DWORD n = GetLongPathNameW(path.c_str(), &buffer[0], static_cast<DWORD>(buffer.size()));
  return n > 0 && n < buffer.size() ? buffer.substr(0, n) : path;
}
std::wstring LongPrefixed(const std::wstring& path) {
  return path.size() > 2 && path[1] == L':' ? L"\\\\?\\" + path : path;
}
std::string OwnPath() {
  std::wstring buffer(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
  return Utf8(LongForm(buffer.substr(0, n < buffer.size() ? n : 0)));
}
// The command line, with a program name that the shell gave in its short
// form in its long form.
std::string CommandLine() {
  std::wstring line = GetCommandLineW();
  const bool quoted = line.size() > 1 && line.front() == L'"' && line.back() == L'"';
  std::wstring program = quoted ? line.substr(1, line.size() - 2) : line;
  if (GetFileAttributesW(LongPrefixed(program).c_str()) != INVALID_FILE_ATTRIBUTES) {
    program = LongForm(program);
    line = quoted ? L"\"" + program + L"\"" : program;
  }
  return Utf8(line);
}
std::string CurrentDirectory() {
  std::wstring buffer(32768, L'\0');
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), &buffer[0]);
  return Utf8(LongForm(buffer.substr(0, n < buffer.size() ? n : 0)));
}
unsigned long OwnPid() { return GetCurrentProcessId(); }
bool ReplaceFile(const std::string& from, const std::string& to) {
  return MoveFileExW(LongPrefixed(Wide(from)).c_str(), LongPrefixed(Wide(to)).c_str(),
                     MOVEFILE_REPLACE_EXISTING) != 0;
}
std::FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(LongPrefixed(Wide(path)).c_str(), Wide(mode).c_str());
}
void SleepSeconds(unsigned seconds) { Sleep(seconds * 1000); }
const char kSeparators[] = "\\:";
#else
std::string OwnPath() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}
std::string CommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) line += (i ? " " : "") + std::string(argv[i]);
  return line;
}
std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}
unsigned long OwnPid() { return static_cast<unsigned long>(getpid()); }
bool ReplaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}
std::FILE* OpenFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}
void SleepSeconds(unsigned seconds) { sleep(seconds); }
const char kSeparators[] = "/";
#endif

bool WriteFile(const std::string& path, const std::string& text, const char* mode) {
  std::FILE* file = OpenFile(path, mode);
  if (!file) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
#ifdef _WIN32
    int wide_argc = 0;
    wchar_t** wide_argv = CommandLineToArgvW(GetCommandLineW(), &wide_argc);
    const std::string pid_file = wide_argc >= 2 ? Utf8(wide_argv[1]) : argv[1];
#else
    const std::string pid_file = argv[1];
#endif
    if (!WriteFile(pid_file + ".tmp", std::to_string(OwnPid()) + "\n", "wb") ||
        !ReplaceFile(pid_file + ".tmp", pid_file)) {
      return 2;
    }
    for (unsigned waited = 0; waited < kGiveUpSeconds; ++waited) SleepSeconds(1);
    return 3;
  }
  const std::string own = OwnPath();
  const std::string directory = own.substr(0, own.find_last_of(kSeparators) + 1);
#ifdef _WIN32
  const std::string command_line = CommandLine();
#else
  const std::string command_line = CommandLine(argc, argv);
#endif
  const std::string marker = "args=" + std::to_string(argc - 1) + "\ncmdline=" + command_line +
                             "\ncwd=" + CurrentDirectory() + "\nend\n";
  return WriteFile(directory + kMarkerName, marker, "ab") ? 0 : 2;
}

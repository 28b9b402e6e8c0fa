// A stand-in for the application that starts handover, for the end-to-end
// tests.
//
//   handover_fake_app PID_FILE   records its process id in PID_FILE (written
//                                whole under another name, then renamed) and
//                                waits to be killed.
//   handover_fake_app            the relaunch: appends a marker with its
//                                argument count, command line and current
//                                directory to "handover_fake_app.relaunched"
//                                beside its own executable, and exits.
//
// It never ends by itself while waiting (only after ten minutes, with exit
// code 3, so that a failed test leaves nothing behind for long): an ended
// caller was ended by handover.
#ifdef _WIN32
#include <windows.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <string>

namespace {

const char kMarkerName[] = "handover_fake_app.relaunched";
const unsigned kGiveUpSeconds = 600;

#ifdef _WIN32
std::string OwnPath() {
  char buffer[32768];
  DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  return std::string(buffer, n < sizeof buffer ? n : 0);
}
std::string CommandLine() { return GetCommandLineA(); }
std::string CurrentDirectory() {
  char buffer[32768];
  DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
  return std::string(buffer, n < sizeof buffer ? n : 0);
}
unsigned long OwnPid() { return GetCurrentProcessId(); }
bool ReplaceFile(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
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
void SleepSeconds(unsigned seconds) { sleep(seconds); }
const char kSeparators[] = "/";
#endif

bool WriteFile(const std::string& path, const std::string& text, const char* mode) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (!file) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    const std::string pid_file = argv[1];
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

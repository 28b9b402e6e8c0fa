// A stand-in for an application that uses the client library, for the
// tests that run real processes side by side (installation_e2e.py).
//
//   handover_client_actor --script SCRIPT
//       runs the commands of SCRIPT, one a line, fields separated by tabs,
//       and appends one line per command to SCRIPT.log, written at once:
//           <command> <status> <outcome> <system error> <milliseconds>
//       ("-" where a command has no status or outcome).
//   handover_client_actor
//       started again by the helper: runs "actor.relaunch.script" beside
//       itself when there is one; else finishes the update of its own
//       directory, confirms what it was told, and appends both to
//       "actor.relaunched" beside itself.
//
// Commands:
//   begin DIR | stage TARGET SOURCE | bytes TARGET TEXT | abort
//   stage-short TARGET SOURCE   stages TARGET by its short 8.3 form (Windows)
//   wide               the commands after it call the _w functions
//   remove TARGET      marks TARGET for removal
//   remove-short TARGET         marks TARGET by its short 8.3 form (Windows)
//   commit HELPER RELAUNCH TIMEOUT_MS | finish DIR | confirm DIR
//   signal PATH        creates PATH
//   await PATH         waits until PATH exists (at most two minutes: exit 4)
//   lock PATH          holds PATH as a single-instance lock would (POSIX: an
//                      exclusive flock; Windows: shared with nobody); logs ok
//                      or busy
//   alive PID          logs 1 when a process of that id runs, else 0
//   crash-at KIND K    the K-th call of KIND through the seam ends the
//                      process at once (exit code 86), before it is made
//   pause-at KIND K SIGNAL GO
//                      at the K-th call of KIND through the seam, creates
//                      SIGNAL and waits as await does for GO, then makes it
//   exit CODE          ends the process at once, releasing nothing
#ifdef _WIN32
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "handover/client.h"
#include "os/test/fault_injection.h"
#ifdef _WIN32
#include "support/wide_utf8.h"
#endif

namespace {

constexpr int kCrashExitCode = 86;

#ifdef _WIN32
using handover::testutil::Utf8;
using handover::testutil::Wide;
std::wstring Long(const std::string& path) { return handover::testutil::LongPath(Wide(path)); }
bool Exists(const std::string& path) {
  return GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}
bool Touch(const std::string& path) {
  HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}
bool AppendLine(const std::string& path, const std::string& line) {
  HANDLE file =
      CreateFileW(Long(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::string text = line + "\n";
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == text.size();
}
std::string ReadText(const std::string& path) {
  HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string text;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
  CloseHandle(file);
  return text;
}
// Held until the process ends.
bool HoldLock(const std::string& path) {
  HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file != INVALID_HANDLE_VALUE;
}
bool ProcessRuns(unsigned long pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return runs;
}
std::string OwnPath() {
  std::wstring buffer(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
  return Utf8(buffer.substr(0, n < buffer.size() ? n : 0));
}
[[noreturn]] void EndAtOnce(int code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  std::abort();
}
std::string ShortForm(const std::string& path) {
  std::wstring buffer(32768, L'\0');
  DWORD n = GetShortPathNameW(Long(path).c_str(), &buffer[0], static_cast<DWORD>(buffer.size()));
  std::wstring short_path = buffer.substr(0, n < buffer.size() ? n : 0);
  if (short_path.compare(0, 4, L"\\\\?\\") == 0) short_path = short_path.substr(4);
  return short_path.empty() ? path : Utf8(short_path);
}
std::vector<std::string> Arguments() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(Utf8(argv[i]));
  return arguments;
}
const char kSeparators[] = "\\/:";
#else
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
bool Touch(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  close(fd);
  return true;
}
bool AppendLine(const std::string& path, const std::string& line) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string text = line + "\n";
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
// An application's single-instance lock: a descriptor that is not closed
// at an exec (it must not be inherited by anything the library starts).
bool HoldLock(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
  return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
}
bool ProcessRuns(unsigned long pid) {
  if (kill(static_cast<pid_t>(pid), 0) != 0) return false;
  // A zombie has ended.
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  const size_t close_paren = stat.rfind(')');
  return close_paren == std::string::npos || close_paren + 2 >= stat.size() ||
         stat[close_paren + 2] != 'Z';
}
std::string OwnPath() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}
[[noreturn]] void EndAtOnce(int code) { _exit(code); }
std::string ShortForm(const std::string& path) { return path; }
std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }
const char kSeparators[] = "/";
// UTF-8 (as the scripts are written) to UTF-32, without a locale.
std::wstring Wide(const std::string& text) {
  std::wstring wide;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    wchar_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    wide.push_back(c);
    i += 1 + extra;
  }
  return wide;
}
#endif

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

void CrashHook(const handover::fake::CallRecord&) { EndAtOnce(kCrashExitCode); }

// Waits until `path` exists, for two minutes at most (then exit 4).
void Await(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  while (!Exists(path)) {
    if (Milliseconds(start) > 120000) EndAtOnce(4);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// pause-at's two files.
std::string g_pause_signal, g_pause_go;
void PauseHook(const handover::fake::CallRecord&) {
  if (!Touch(g_pause_signal)) EndAtOnce(6);
  Await(g_pause_go);
}

handover::fake::CallKinds KindNamed(const std::string& name) {
  for (unsigned bit = 0; bit < handover::fake::call_index::kCount; ++bit) {
    const handover::fake::CallKinds kind = handover::fake::CallKinds{1} << bit;
    if (name == handover::fake::CallKindName(kind)) return kind;
  }
  return 0;
}

int RunScript(const std::string& script) {
  const std::string log = script + ".log";
  std::istringstream lines(ReadText(script));
  handover_update* update = nullptr;
  bool wide = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::vector<std::string> f = Fields(line);
    const std::string& command = f[0];
    auto arg = [&](std::size_t i) -> const char* { return i < f.size() ? f[i].c_str() : ""; };
    const auto start = std::chrono::steady_clock::now();
    std::string status = "-", outcome = "-";
    auto w = [&](std::size_t i) { return Wide(arg(i)); };
    if (command == "wide") {
      wide = true;
    } else if (command == "begin") {
      status = handover_status_text(wide ? handover_begin_w(w(1).c_str(), &update)
                                         : handover_begin(arg(1), &update));
    } else if (command == "stage") {
      status = handover_status_text(wide ? handover_stage_file_w(update, w(1).c_str(), w(2).c_str())
                                         : handover_stage_file(update, arg(1), arg(2)));
    } else if (command == "remove") {
      status = handover_status_text(wide ? handover_stage_removal_w(update, w(1).c_str())
                                         : handover_stage_removal(update, arg(1)));
    } else if (command == "remove-short") {
      status = handover_status_text(handover_stage_removal(update, ShortForm(f[1]).c_str()));
    } else if (command == "stage-short") {
      status = handover_status_text(handover_stage_file(update, ShortForm(f[1]).c_str(), arg(2)));
    } else if (command == "bytes") {
      status = handover_status_text(handover_stage_bytes(update, arg(1), arg(2), f[2].size()));
    } else if (command == "abort") {
      handover_abort(update);
      update = nullptr;
    } else if (command == "commit") {
      const unsigned timeout = static_cast<unsigned>(std::strtoul(arg(3), nullptr, 10));
      status =
          handover_status_text(wide ? handover_commit_w(update, w(1).c_str(), w(2).c_str(), timeout)
                                    : handover_commit(update, arg(1), arg(2), timeout));
    } else if (command == "finish") {
      handover_outcome found = HANDOVER_NOTHING_PENDING;
      status = handover_status_text(wide ? handover_finish_w(w(1).c_str(), &found)
                                         : handover_finish(arg(1), &found));
      outcome = handover_outcome_text(found);
    } else if (command == "confirm") {
      status =
          handover_status_text(wide ? handover_confirm_w(w(1).c_str()) : handover_confirm(arg(1)));
    } else if (command == "signal") {
      status = Touch(arg(1)) ? "ok" : "failed";
    } else if (command == "await") {
      Await(arg(1));
      status = "ok";
    } else if (command == "lock") {
      status = HoldLock(arg(1)) ? "ok" : "busy";
    } else if (command == "alive") {
      status = ProcessRuns(std::strtoul(arg(1), nullptr, 10)) ? "1" : "0";
    } else if (command == "crash-at") {
      const handover::fake::CallKinds kind = KindNamed(arg(1));
      if (kind == 0) return 5;
      handover::fake::InstallTestBackend();
      handover::fake::SetFaultHook(CrashHook);
      handover::fake::SetFaultPlan(
          {kind, std::strtol(arg(2), nullptr, 10), handover::fake::FaultAction::kStop});
      status = "ok";
    } else if (command == "pause-at") {
      const handover::fake::CallKinds kind = KindNamed(arg(1));
      if (kind == 0) return 5;
      g_pause_signal = arg(3);
      g_pause_go = arg(4);
      handover::fake::InstallTestBackend();
      handover::fake::SetFaultHook(PauseHook);
      handover::fake::SetFaultPlan(
          {kind, std::strtol(arg(2), nullptr, 10), handover::fake::FaultAction::kCallHook});
      status = "ok";
    } else if (command == "exit") {
      EndAtOnce(std::atoi(arg(1)));
    } else {
      return 5;
    }
    char tail[64];
    std::snprintf(tail, sizeof tail, " %d %.0f", handover_last_system_error(), Milliseconds(start));
    if (!AppendLine(log, command + " " + status + " " + outcome + tail)) return 6;
  }
  handover_abort(update);
  return 0;
}

// Started again by the helper, with no arguments.
int Relaunched() {
  const std::string own = OwnPath();
  const std::string dir = own.substr(0, own.find_last_of(kSeparators) + 1);
  if (Exists(dir + "actor.relaunch.script")) return RunScript(dir + "actor.relaunch.script");
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  const handover_status finished = handover_finish(dir.c_str(), &outcome);
  const handover_status confirmed = handover_confirm(dir.c_str());
  const bool logged =
      AppendLine(dir + "actor.relaunched", std::string("finish ") + handover_status_text(finished) +
                                               " " + handover_outcome_text(outcome)) &&
      AppendLine(dir + "actor.relaunched",
                 std::string("confirm ") + handover_status_text(confirmed));
  return logged ? 0 : 6;
}

}  // namespace

#ifdef _WIN32
int main() {
  const std::vector<std::string> arguments = Arguments();
#else
int main(int argc, char** argv) {
  const std::vector<std::string> arguments = Arguments(argc, argv);
#endif
  if (arguments.size() == 3 && arguments[1] == "--script") return RunScript(arguments[2]);
  if (arguments.size() <= 1) return Relaunched();
  return 2;
}

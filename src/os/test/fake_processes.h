// Stand-ins for the process calls of the test backend (fault_injection.h):
// the program's own path, command line and id, the caller it ends, the
// shell, the script and the helper it starts, and its end, all logged and
// none of them real, so that the program body and the client library run
// inside a test.
#ifndef HANDOVER_OS_TEST_FAKE_PROCESSES_H_
#define HANDOVER_OS_TEST_FAKE_PROCESSES_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "os/os.h"

namespace handover::fake {

// What the stand-in process calls saw.
struct FakeProcessLog {
  std::vector<std::int32_t> opened_pids;
  int terminated = 0;
  int closed = 0;
  std::vector<unsigned> pauses;
  std::vector<std::string> shell_targets;
  std::vector<std::string> script_command_lines;
  std::vector<std::string> script_directories;
  std::vector<std::string> error_boxes;
  // The helper that the client library started (suspended) and let run.
  std::vector<std::string> started_programs;
  std::vector<std::string> started_command_lines;
  // The entries ("NAME=value") each was given for its environment.
  std::vector<std::vector<std::string>> started_environments;
  int resumed = 0;
  // The timeout of every wait for a process, in order.
  std::vector<unsigned> waits;
  // Helpers ended because they had never been let run.
  int ended_never_resumed = 0;
};

// Thrown by the stand-in for ending the process.
struct ProcessEnded {
  int exit_code;
};

struct FakeProcessSetup {
  std::string module_path;   // the program's own path; empty: it cannot be learned
  std::string command_line;  // the full command line
  bool process_opens = true;
  bool script_starts = true;
  int module_path_error = 0;  // the system's error code for an empty module_path
  bool helper_starts = true;
  // Whether the helper that OpenWaitableProcess finds still runs: a wait
  // for it then times out.
  bool helper_runs = false;
  // Whether that helper was never let run (its starter died first): ending
  // it then works, and it runs no more.
  bool helper_never_resumed = false;
  std::int32_t own_pid = 4242;  // this program's process id
  // This program's environment, as TakeEnvironmentVariable finds it.
  std::map<std::string, std::string> environment = {};
  // How many starts the shell refuses (-1: every one), with that error.
  int shell_refusals = 0;
  int shell_error = 0;
  // The file this process runs; not exists: not known.
  FileIdentity running_executable = {};
};

// From now on (until the test backend is installed again or uninstalled)
// the process calls are stand-ins as set up here, with an empty log.
void FakeProcesses(const FakeProcessSetup& setup);

const FakeProcessLog& ProcessLog();
// The stand-in environment now, without what was taken out of it.
const std::map<std::string, std::string>& ProcessEnvironment();
// The process id the stand-in helper gets.
std::int32_t FakeHelperPid();

}  // namespace handover::fake

#endif  // HANDOVER_OS_TEST_FAKE_PROCESSES_H_

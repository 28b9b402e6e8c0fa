#include "main/run_handover.h"

#include <vector>

#include "contract/file_names.h"
#include "rtl/exe_directory.h"
#include "rtl/process_arguments.h"
#include "rtl/text_to_int.h"
#include "selfremove/self_removal.h"
#include "update/update_transaction.h"

namespace handover {

std::string AppDir;
std::string RelaunchName;
ProcessHandle CallerProcess;

namespace {

void RunGuardedRegion() {
  const std::vector<std::string> arguments = ProcessArguments();
  const std::size_t count = arguments.empty() ? 0 : arguments.size() - 1;
  const std::string list_path = AppDir + kListName;
  if (count != 2) {
    RollbackFromListFile(list_path);
    return;
  }
  RelaunchName = arguments[1];
  const std::int32_t pid = StrToIntDef(arguments[2], 0);
  if (pid <= 0) {
    RollbackFromListFile(list_path);
    return;
  }
  // Given its own process id, the program would end itself before the
  // update: that caller is taken for one that has already gone.
  if (pid != CurrentProcessId()) {
    CallerProcess = OpenCallerProcess(pid);
    if (CallerProcess.open) {
      TerminateCallerProcess(CallerProcess);
      CloseProcess(CallerProcess);
    }
  }
  PauseMilliseconds(1000);
  ApplyUpdateList(list_path);
}

[[noreturn]] void RunFinalBlock() {
  ShellOpen(AppDir + RelaunchName);
  RemoveSelfAndExit();
}

}  // namespace

void RunHandover() {
  AppDir = ExecutableDirectory();
  try {
    RunGuardedRegion();
  } catch (...) {
    // An error of the update is never reported: the final block runs all
    // the same and ends the process. It runs outside this handler, so that
    // the error is gone before the process ends.
  }
  RunFinalBlock();
}

}  // namespace handover

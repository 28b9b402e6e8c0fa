#include "main/run_handover.h"

#include <vector>

#include "contract/file_names.h"
#include "contract/helper_report.h"
#include "main/relaunch.h"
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

void RunGuardedRegion(const RunRequests& requests) {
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
  ApplyUpdateList(list_path, requests);
}

// Written for the client library, which reads it at the application's next
// start; a report that cannot be written is left out.
void WriteReport(const std::string& path, const HelperReport& report) {
  try {
    int ignored = 0;
    CreateAndWriteFile(path, HelperReportText(report), &ignored);
  } catch (...) {
  }
}

}  // namespace

void RunHandover() {
  // What the client library asks of the run, taken out of the environment
  // so that neither the application started again nor the script inherits
  // it. Started the raw way, the run asks for nothing.
  const std::string report_path = TakeEnvironmentVariable(kReportVariable);
  HelperReport report;
  RunRequests requests;
  requests.retry_budget_ms = RetryBudgetOf(TakeEnvironmentVariable(kRetryVariable));
  if (!report_path.empty()) requests.report = &report;
  AppDir = ExecutableDirectory();
  try {
    RunGuardedRegion(requests);
  } catch (...) {
    // An error of the update is never reported: the final block runs all
    // the same and ends the process. It runs outside this handler, so that
    // the error is gone before the process ends.
  }
  // The final block. The report follows the relaunch, which it tells of:
  // the library reads it only once this run has ended.
  Relaunch(AppDir + RelaunchName, requests);
  if (!report_path.empty()) WriteReport(report_path, report);
  RemoveSelfAndExit();
}

}  // namespace handover

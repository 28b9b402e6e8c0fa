// The program body: from the command line to the relaunch and the
// self-removal.
#ifndef HANDOVER_MAIN_RUN_HANDOVER_H_
#define HANDOVER_MAIN_RUN_HANDOVER_H_

#include <string>

#include "os/os.h"
#include "rtl/rtl_errors.h"

namespace handover {

// The process-wide values; only RunHandover sets them.
extern std::string AppDir;
extern std::string RelaunchName;
extern ProcessHandle CallerProcess;

// The name of the pending-update list in AppDir.
constexpr const char kListFileName[] = "~finished.file";

// Runs the whole hand-over and ends the process; it returns only by an
// error raised while the self-removal script is written.
void RunHandover();

// The last-chance report of an error that nothing handled.
std::string FormatErrorReport(const char* class_name, const std::string& module_name,
                              std::uintptr_t offset, const std::string& message);

// Shows the report for `error` and ends the process with exit code 1.
[[noreturn]] void ReportUnhandledError(const Exception& error);

}  // namespace handover

#endif  // HANDOVER_MAIN_RUN_HANDOVER_H_

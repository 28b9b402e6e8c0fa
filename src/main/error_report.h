// The last-chance report of an error that nothing handled.
#ifndef HANDOVER_MAIN_ERROR_REPORT_H_
#define HANDOVER_MAIN_ERROR_REPORT_H_

#include <cstdint>
#include <string>

#include "rtl/rtl_errors.h"

namespace handover {

// The report's text: the error's class, where it was raised and its message.
std::string FormatErrorReport(const char* class_name, const std::string& module_name,
                              std::uintptr_t offset, const std::string& message);

// Shows the report for `error` and ends the process with exit code 1.
[[noreturn]] void ReportUnhandledError(const Exception& error);

}  // namespace handover

#endif  // HANDOVER_MAIN_ERROR_REPORT_H_

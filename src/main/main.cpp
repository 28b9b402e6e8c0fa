// Start-up: the runtime first, then the program body; an error that escapes
// the body reaches the last-chance handler.
#include <exception>
#include <string>

#include "main/error_report.h"
#include "main/run_handover.h"
#include "os/os.h"
#include "rtl/rtl_errors.h"

int main() {
  handover::InitializeRuntime();
  // The error is copied out of the handler, so that nothing of it is left
  // behind when the report ends the process.
  handover::Exception unhandled("Exception", std::string());
  try {
    handover::RunHandover();
  } catch (const handover::Exception& error) {
    unhandled = error;
  } catch (const std::exception& error) {
    unhandled = handover::Exception("Exception", error.what());
  }
  handover::ReportUnhandledError(unhandled);
}

// Start-up: the runtime first, then the program body; an error that escapes
// the body reaches the last-chance handler.
#include <exception>

#include "main/run_handover.h"

int main() {
  handover::InitializeRuntime();
  try {
    handover::RunHandover();
  } catch (const handover::Exception& error) {
    handover::ReportUnhandledError(error);
  } catch (const std::exception& error) {
    handover::ReportUnhandledError(handover::Exception("Exception", error.what()));
  }
  return 0;
}

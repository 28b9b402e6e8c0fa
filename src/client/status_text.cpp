// The names of the status, outcome and step codes, for logs and messages.
#include "handover/client.h"

// Maps a code of the C interface to the spelling of its enumerator, through four independent
// switches, one for each enum. The results are string literals: callers must neither free nor
// change them, and they stay valid while the library is loaded. Nothing is allocated and no state
// is shared, so a lookup cannot fail or disturb the last system error. A value without a case
// leaves its switch and gets that enum's UNKNOWN text, so the result is never null.
extern "C" const char* handover_status_text(handover_status status) {
  switch (status) {
    case HANDOVER_OK:
      return "HANDOVER_OK";
    case HANDOVER_ERROR_ARGUMENT:
      return "HANDOVER_ERROR_ARGUMENT";
    case HANDOVER_ERROR_IO:
      return "HANDOVER_ERROR_IO";
    case HANDOVER_ERROR_BUSY:
      return "HANDOVER_ERROR_BUSY";
    case HANDOVER_ERROR_START:
      return "HANDOVER_ERROR_START";
    case HANDOVER_ERROR_TIMEOUT:
      return "HANDOVER_ERROR_TIMEOUT";
    case HANDOVER_CANCELLED:
      return "HANDOVER_CANCELLED";
    case HANDOVER_ERROR_SIGNATURE:
      return "HANDOVER_ERROR_SIGNATURE";
    case HANDOVER_ERROR_RELEASE_FORMAT:
      return "HANDOVER_ERROR_RELEASE_FORMAT";
    case HANDOVER_ERROR_OTHER_RELEASE:
      return "HANDOVER_ERROR_OTHER_RELEASE";
    case HANDOVER_ERROR_ROLLBACK:
      return "HANDOVER_ERROR_ROLLBACK";
    case HANDOVER_ERROR_EXPIRED:
      return "HANDOVER_ERROR_EXPIRED";
    case HANDOVER_ERROR_FILE_MISMATCH:
      return "HANDOVER_ERROR_FILE_MISMATCH";
    case HANDOVER_ERROR_VERSION_REPLACED:
      return "HANDOVER_ERROR_VERSION_REPLACED";
    case HANDOVER_ERROR_NETWORK:
      return "HANDOVER_ERROR_NETWORK";
  }
  // Placed after the switch rather than in a `default`, so that a compiler which warns about
  // unhandled enumerators still does when a status is added without its text.
  return "HANDOVER_STATUS_UNKNOWN";
}

extern "C" const char* handover_outcome_text(handover_outcome outcome) {
  switch (outcome) {
    case HANDOVER_NOTHING_PENDING:
      return "HANDOVER_NOTHING_PENDING";
    case HANDOVER_APPLIED:
      return "HANDOVER_APPLIED";
    case HANDOVER_ROLLED_BACK:
      return "HANDOVER_ROLLED_BACK";
    case HANDOVER_RECOVERED:
      return "HANDOVER_RECOVERED";
    case HANDOVER_NOT_STARTED:
      return "HANDOVER_NOT_STARTED";
    case HANDOVER_DAMAGED_JOURNAL:
      return "HANDOVER_DAMAGED_JOURNAL";
  }
  return "HANDOVER_OUTCOME_UNKNOWN";
}

// HANDOVER_STEP_NONE has a text like the others, so a caller can print the step without testing
// for it first.
extern "C" const char* handover_step_text(handover_step step) {
  switch (step) {
    case HANDOVER_STEP_NONE:
      return "HANDOVER_STEP_NONE";
    case HANDOVER_STEP_COMMIT:
      return "HANDOVER_STEP_COMMIT";
    case HANDOVER_STEP_LIST:
      return "HANDOVER_STEP_LIST";
    case HANDOVER_STEP_BACKUP:
      return "HANDOVER_STEP_BACKUP";
    case HANDOVER_STEP_SWAP:
      return "HANDOVER_STEP_SWAP";
    case HANDOVER_STEP_RESTORE:
      return "HANDOVER_STEP_RESTORE";
    case HANDOVER_STEP_REMOVE_STAGED:
      return "HANDOVER_STEP_REMOVE_STAGED";
    case HANDOVER_STEP_INTERRUPTED:
      return "HANDOVER_STEP_INTERRUPTED";
    case HANDOVER_STEP_LOCK:
      return "HANDOVER_STEP_LOCK";
    case HANDOVER_STEP_RELAUNCH:
      return "HANDOVER_STEP_RELAUNCH";
  }
  return "HANDOVER_STEP_UNKNOWN";
}

extern "C" const char* handover_log_level_text(handover_log_level level) {
  switch (level) {
    case HANDOVER_LOG_INFO:
      return "HANDOVER_LOG_INFO";
    case HANDOVER_LOG_WARNING:
      return "HANDOVER_LOG_WARNING";
    case HANDOVER_LOG_ERROR:
      return "HANDOVER_LOG_ERROR";
  }
  // Reached with a number outside the enum, which a C caller can pass: the level is still
  // printable.
  return "HANDOVER_LOG_UNKNOWN";
}

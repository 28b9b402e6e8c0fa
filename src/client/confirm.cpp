// handover_confirm: the outcome reported to this process has been acted on.
#include "handover/client.h"

extern "C" handover_status handover_confirm(const char* app_dir) {
  return app_dir == nullptr ? HANDOVER_ERROR_ARGUMENT : HANDOVER_OK;
}

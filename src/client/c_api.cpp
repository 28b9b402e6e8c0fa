// The status of the last call and the system's error code behind it.
#include "client/c_api.h"

#include "handover/client.h"

namespace handover::client::detail {
namespace {

thread_local int g_last_system_error = 0;

}  // namespace

handover_status Report(const Result& result) {
  g_last_system_error = result.status == HANDOVER_OK ? 0 : result.system_error;
  return result.status;
}

handover_status Refuse() { return Report({HANDOVER_ERROR_ARGUMENT, 0}); }

}  // namespace handover::client::detail

extern "C" int handover_last_system_error(void) {
  return handover::client::detail::g_last_system_error;
}

// What every call of the C interface shares: the update behind the opaque
// handle, the status it reports with the system's error code kept for
// handover_last_system_error, and no exception crossing the interface.
#ifndef HANDOVER_CLIENT_C_API_H_
#define HANDOVER_CLIENT_C_API_H_

#include "client/update_state.h"
#include "handover/client.h"

struct handover_update {
  handover::client::detail::UpdateState state;
};

namespace handover::client::detail {

// Keeps the result's system error (none after a success) and returns its
// status.
handover_status Report(const Result& result);
// Reports an argument the call cannot take.
handover_status Refuse();

// Runs the call's body. Running out of memory is a failure like a full disk.
template <typename Body>
handover_status Safely(Body body) {
  try {
    return body();
  } catch (...) {
    return Report({HANDOVER_ERROR_IO, 0});
  }
}

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_C_API_H_

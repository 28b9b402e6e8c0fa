// Starting an update: the application's directory free of an earlier one.
#ifndef HANDOVER_CLIENT_BEGIN_H_
#define HANDOVER_CLIENT_BEGIN_H_

#include <string>

#include "client/update_state.h"

namespace handover::client::detail {

// BUSY while an earlier update's journal or list is in `app_dir` (which
// ends in a separator), or its script stays there too long.
Result BeginUpdate(const std::string& app_dir);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_BEGIN_H_

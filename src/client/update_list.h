// The pending-update list "~finished.file" as the helper reads it.
#ifndef HANDOVER_CLIENT_UPDATE_LIST_H_
#define HANDOVER_CLIENT_UPDATE_LIST_H_

#include <string>
#include <vector>

#include "client/update_state.h"

namespace handover::client::detail {

// File entries in staging order, then the created directories numbered so
// that inner ones are removed first; in the ANSI code page when every line
// converts exactly, else UTF-8 with a byte-order mark.
std::string UpdateListText(const std::vector<StagedEntry>& entries,
                           const std::vector<std::string>& created_directories);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_UPDATE_LIST_H_

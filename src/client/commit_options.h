// The settings of a commit, read from the struct that starts with its size.
#ifndef HANDOVER_CLIENT_COMMIT_OPTIONS_H_
#define HANDOVER_CLIENT_COMMIT_OPTIONS_H_

#include <cstddef>

#include "handover/client.h"

namespace handover::client::detail {

struct CommitSettings {
  unsigned timeout_ms = HANDOVER_DEFAULT_COMMIT_TIMEOUT_MS;
  unsigned retry_budget_ms = HANDOVER_DEFAULT_RETRY_BUDGET_MS;
};

// True for a size that a program may give: at least the size field, ending
// where a setting ends, and beyond the known struct no more than the most
// a later one may take.
bool UsableOptionsSize(std::size_t size);

// The settings in `options` (null: the defaults), with a setting past its
// size at its default; false for a struct that cannot be used (see
// handover_commit_with_options).
bool ReadCommitOptions(const handover_commit_options* options, CommitSettings* settings);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_COMMIT_OPTIONS_H_

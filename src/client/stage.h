// Staging a target's new version beside it, journaled first.
#ifndef HANDOVER_CLIENT_STAGE_H_
#define HANDOVER_CLIENT_STAGE_H_

#include <cstddef>
#include <string>

#include "client/update_state.h"
#include "os/os.h"

namespace handover::client::detail {

// True when the target of this comparable `key`, or another name of its
// file or of its staged file, is in the update already: staged, or marked
// for removal.
bool AlreadyInUpdate(const UpdateState& update, const std::string& key,
                     const FileIdentity& old_file, const FileIdentity& stale);

// Stages `target` from the file `source`, or when that is null from the
// `size` bytes at `data`; nothing of a failed call is left behind.
Result StageEntry(UpdateState* update, const std::string& target, const std::string* source,
                  const void* data, std::size_t size);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_STAGE_H_

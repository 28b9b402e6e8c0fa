// Staging a target's new version beside it, journaled first.
#ifndef HANDOVER_CLIENT_STAGE_H_
#define HANDOVER_CLIENT_STAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/update_state.h"
#include "os/os.h"

namespace handover::client::detail {

// True when the target of this comparable `key`, or another name of its
// file or of its staged file, is in the update already: staged, or marked
// for removal.
bool AlreadyInUpdate(const UpdateState& update, const std::string& key,
                     const FileIdentity& old_file, const FileIdentity& stale);

// What a release's file must be: copied no further than its size, and
// hashed as it is copied. `state` lets the library stage its own release
// state, which no other call may. `downloaded`: the source is the
// library's own download, checked whole already; it is moved to the staged
// name (copied and checked as it is where it cannot be moved).
struct ExpectedContent {
  std::uint64_t size = 0;
  std::string sha256;
  bool state = false;
  bool downloaded = false;
};

// Stages `target` from the file `source`, or when that is null from the
// `size` bytes at `data`; nothing of a failed call is left behind. With
// `expected`, content of another size or hash fails the call with
// HANDOVER_ERROR_FILE_MISMATCH.
Result StageEntry(UpdateState* update, const std::string& target, const std::string* source,
                  const void* data, std::size_t size, const ExpectedContent* expected = nullptr);

// Marks `target` for removal once the update is applied.
Result MarkRemoval(UpdateState* update, const std::string& target);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_STAGE_H_

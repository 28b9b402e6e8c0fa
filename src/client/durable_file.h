// Files written so that a reader finds either all of them or nothing, and
// their removal.
#ifndef HANDOVER_CLIENT_DURABLE_FILE_H_
#define HANDOVER_CLIENT_DURABLE_FILE_H_

#include <string>

#include "client/update_state.h"

namespace handover::client::detail {

// Appended to a file written under a temporary name first.
constexpr char kTemporarySuffix[] = ".~tmp";

// Writes `data` as a new file `path` and flushes it; on failure nothing
// of it is left.
Result WriteFlushedFile(const std::string& path, const std::string& data);

// Writes `data` under `path` + kTemporarySuffix, flushes it, and renames it
// to `path` (replacing an older `path`): a reader finds all or nothing.
Result WriteFileDurably(const std::string& path, const std::string& data);

// Deletes the file if it is there; an entry that cannot be examined counts
// as there.
bool RemoveIfPresent(const std::string& path, int* error);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_DURABLE_FILE_H_

// The directories an update creates above its targets, and their removal.
#ifndef HANDOVER_CLIENT_DIRECTORIES_H_
#define HANDOVER_CLIENT_DIRECTORIES_H_

#include <string>
#include <vector>

#include "client/update_state.h"

namespace handover::client::detail {

// The parents of `target` that do not exist yet, outer ones first.
Result MissingParents(const std::string& target, std::vector<std::string>* missing);

// Removes `directories` (outer ones first) inner ones first; one that holds
// a file stays.
void RemoveCreatedDirectories(const std::vector<std::string>& directories);

// The separators a path given to the library may use: the system's, and
// "/" on Windows too.
std::string AcceptedSeparators();

// `path` up to and including its last separator; empty when it has none.
std::string DirectoryOf(const std::string& path);

// Flushes every directory whose entries an update changes: the application
// directory, the folder of every target and of every file marked for
// removal, and every created directory with its parent. What a power cut
// may otherwise undo is then on the disk. A folder that cannot be flushed
// (a file system that does not allow it) is passed over.
void FlushUpdateDirectories(const std::string& app_dir, const std::vector<StagedEntry>& entries,
                            const std::vector<MarkedRemoval>& removals,
                            const std::vector<std::string>& created_directories);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_DIRECTORIES_H_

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

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_DIRECTORIES_H_

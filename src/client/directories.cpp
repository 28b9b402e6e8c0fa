// The directories an update creates above its targets, and their removal.
#include "client/directories.h"

#include <set>
#include <string>
#include <vector>

#include "contract/directory_part.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

// The directories above `target`, outermost first, as far as a separator
// can end one (a drive's root or a share is never among them).
std::vector<std::string> ParentDirectories(const std::string& target) {
  const std::string separators = AcceptedSeparators();
  std::vector<std::string> parents;
  for (std::size_t i = 1; i < target.size(); ++i) {
    if (separators.find(target[i]) == std::string::npos || target[i] == ':') continue;
    if (separators.find(target[i - 1]) != std::string::npos) continue;  // root, or doubled
    parents.push_back(target.substr(0, i));
  }
  return parents;
}

}  // namespace

Result MissingParents(const std::string& target, std::vector<std::string>* missing) {
  std::vector<std::string> parents = ParentDirectories(target);
  std::size_t first_missing = parents.size();
  while (first_missing > 0) {
    FileIdentity parent = FileIdentityOf(parents[first_missing - 1]);
    if (parent.error != 0) return {HANDOVER_ERROR_IO, parent.error};
    if (parent.exists) {
      if (!parent.is_directory) return {HANDOVER_ERROR_IO, InvalidNameErrorCode()};
      break;
    }
    --first_missing;
  }
  missing->assign(parents.begin() + static_cast<std::ptrdiff_t>(first_missing), parents.end());
  return {};
}

void RemoveCreatedDirectories(const std::vector<std::string>& directories) {
  for (auto it = directories.rbegin(); it != directories.rend(); ++it) RemoveEmptyDirectory(*it);
}

std::string AcceptedSeparators() { return std::string(PathSeparators()) + "/"; }

std::string DirectoryOf(const std::string& path) {
  return path.substr(0, DirectoryPartLength(path, AcceptedSeparators().c_str()));
}

void FlushUpdateDirectories(const std::string& app_dir, const std::vector<StagedEntry>& entries,
                            const std::vector<MarkedRemoval>& removals,
                            const std::vector<std::string>& created_directories) {
  std::set<std::string> directories = {app_dir};
  for (const StagedEntry& entry : entries) directories.insert(DirectoryOf(entry.target));
  for (const MarkedRemoval& removal : removals) directories.insert(DirectoryOf(removal.target));
  // A created directory is itself the folder of a target or of another
  // created one; its own name is in its parent.
  for (const std::string& created : created_directories) directories.insert(DirectoryOf(created));
  directories.erase(std::string());
  for (const std::string& directory : directories) FlushDirectory(directory);
}

}  // namespace handover::client::detail

// The folder a release is made from: its files, listed recursively, each
// with the path it has in the release.
#ifndef HANDOVER_PUBLISH_SOURCE_TREE_H_
#define HANDOVER_PUBLISH_SOURCE_TREE_H_

#include <string>
#include <vector>

namespace handover::publish {

struct SourceFile {
  std::string path;  // in the release: relative, "/" between names
  std::string full;  // where it is on this system
};

// Every regular file under `dir`, sorted by release path. A link (never
// followed, so nothing outside `dir` is read), a pipe or a device, a name
// that a release cannot carry (release::ValidReleasePath), two names that
// differ only in the case of their letters, and the names that the updater
// keeps for itself in an application's folder are problems: each is one
// line of `problems`, and the listing is false when there is any.
bool ListSourceFiles(const std::string& dir, std::vector<SourceFile>* files,
                     std::vector<std::string>* problems);

// True for a name that the updater keeps for itself in an application's
// folder ("~handover.<anything>", "~finished.file", "killme.bat" at the
// top; a staged or backup file's suffix anywhere).
bool IsUpdaterName(const std::string& release_path);

}  // namespace handover::publish

#endif  // HANDOVER_PUBLISH_SOURCE_TREE_H_

// What a release changes against the one before it on its channel, as a
// client that has that one installed sees it.
#ifndef HANDOVER_PUBLISH_CHANGES_H_
#define HANDOVER_PUBLISH_CHANGES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "release/manifest.h"

namespace handover::publish {

struct ReleaseChanges {
  std::vector<release::ReleaseFile> added;    // paths the previous release lacks
  std::vector<release::ReleaseFile> changed;  // another size or SHA-256
  std::vector<std::string> removed;           // previous paths the new one lacks
  std::size_t unchanged = 0;
  std::uint64_t bytes_to_fetch = 0;  // the sizes of the added and changed files
};

// `previous` may be null (the channel's first release: every file added).
// Paths are compared as the client compares them: a previous path is
// removed when no new path is the same but for the case of ASCII letters.
ReleaseChanges CompareReleases(const release::Manifest* previous, const release::Manifest& next);

// The changes as lines for the publisher: a line per file ("  added
// path (size)", "  changed ...", "  removed ..."), then the totals.
std::string ChangesText(const ReleaseChanges& changes, const release::Manifest* previous);

}  // namespace handover::publish

#endif  // HANDOVER_PUBLISH_CHANGES_H_

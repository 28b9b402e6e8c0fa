// What a release changes against the one before it.
#include "publish/changes.h"

#include <map>
#include <set>
#include <string>

#include "publish/messages.h"

namespace handover::publish {
namespace {

// Compares two manifests by path and turns the difference into lines for the publisher.
// CompareReleases looks up each file of the new manifest by its exact path to sort it into added,
// changed or unchanged, then walks the previous manifest for paths that are gone, this time
// ignoring ASCII case. ChangesText formats that result and takes the same `previous` again, for
// the version it names.
std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

ReleaseChanges CompareReleases(const release::Manifest* previous, const release::Manifest& next) {
  ReleaseChanges changes;
  std::map<std::string, const release::ReleaseFile*> before;
  if (previous != nullptr) {
    // The map points into previous->files, so that vector must stay as it is until the comparison
    // is done.
    for (const release::ReleaseFile& file : previous->files) before[file.path] = &file;
  }
  std::set<std::string> kept;
  for (const release::ReleaseFile& file : next.files) {
    kept.insert(AsciiLower(file.path));
    const auto old = before.find(file.path);
    if (old == before.end()) {
      changes.added.push_back(file);
    } else if (old->second->sha256 != file.sha256 || old->second->size != file.size) {
      changes.changed.push_back(file);
    } else {
      ++changes.unchanged;
      // Skips the sum below: an unchanged file adds nothing to bytes_to_fetch.
      continue;
    }
    changes.bytes_to_fetch += file.size;
  }
  if (previous != nullptr) {
    for (const release::ReleaseFile& file : previous->files) {
      // A file renamed from Readme.txt to README.txt is listed as added, since the lookup above is
      // exact, but not as removed: both fold to readme.txt.
      if (kept.count(AsciiLower(file.path)) == 0) changes.removed.push_back(file.path);
    }
  }
  return changes;
}

std::string ChangesText(const ReleaseChanges& changes, const release::Manifest* previous) {
  std::string text;
  for (const release::ReleaseFile& file : changes.added) {
    text += "  added    " + file.path + " (" + ByteCount(file.size) + ")\n";
  }
  for (const release::ReleaseFile& file : changes.changed) {
    text += "  changed  " + file.path + " (" + ByteCount(file.size) + ")\n";
  }
  for (const std::string& path : changes.removed) text += "  removed  " + path + "\n";
  const std::size_t fetched = changes.added.size() + changes.changed.size();
  text += Counted(changes.added.size(), "file", "files") + " added, " +
          std::to_string(changes.changed.size()) + " changed, " +
          std::to_string(changes.removed.size()) + " removed, " +
          std::to_string(changes.unchanged) + " unchanged; ";
  text += previous != nullptr ? "an update from " + previous->version + " fetches "
                              : "the channel's first release: ";
  text += ByteCount(changes.bytes_to_fetch) + " in " + Counted(fetched, "file", "files") + "\n";
  return text;
}

}  // namespace handover::publish

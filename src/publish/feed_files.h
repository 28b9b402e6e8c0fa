// Writing a feed that may be served while it is written: each file is
// written under a temporary name beside its place, flushed, and renamed
// into place, so that a reader finds the old file or the new one, never a
// part of one.
#ifndef HANDOVER_PUBLISH_FEED_FILES_H_
#define HANDOVER_PUBLISH_FEED_FILES_H_

#include <string>
#include <vector>

#include "release/manifest.h"

namespace handover::publish {

// Makes the folder `path` unless it is one already (its parent must
// exist). False, with what went wrong in `problem`, otherwise.
bool EnsureFolder(const std::string& path, std::string* problem);

// Writes `data` as the file `relative` ("/" between names) of the feed
// `feed`, replacing what had the name in one step.
bool WriteFeedFile(const std::string& feed, const std::string& relative, const std::string& data,
                   std::string* problem);

enum class ObjectOutcome {
  kPresent,   // the object was there with this content: left as it is
  kWritten,   // there was none: written
  kRepaired,  // there was one of another content (a damaged feed): replaced
};

// Stores the content of `source`, which is `file` (its size and SHA-256),
// as the feed's object for it. An object already there is checked and, when
// it holds that content, not written again. The source is hashed as it is
// copied: a source that no longer matches `file` (changed meanwhile) stores
// nothing and is a problem.
bool StoreObject(const std::string& feed, const std::string& source,
                 const release::ReleaseFile& file, ObjectOutcome* outcome, std::string* problem);

// True when the feed's object for `file` has its size and SHA-256; else
// false, with what is wrong in `problem`.
bool CheckObject(const std::string& feed, const release::ReleaseFile& file, std::string* problem);

// The versions that the feed keeps under releases/ for `channel`, oldest
// first.
std::vector<std::string> KeptVersions(const std::string& feed, const std::string& channel);

}  // namespace handover::publish

#endif  // HANDOVER_PUBLISH_FEED_FILES_H_

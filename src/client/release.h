// A release opened from a feed and checked, with what staging it copies
// and removes.
#ifndef HANDOVER_CLIENT_RELEASE_H_
#define HANDOVER_CLIENT_RELEASE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "client/release_fetch.h"
#include "release/feed.h"

struct handover_release {
  std::string app_dir;  // ends in a separator
  std::string feed;
  // A feed on the web, and how it is reached.
  bool web = false;
  handover::client::detail::FeedAccess access;
  handover::release::SignedManifest signed_manifest;
  bool newer = false;
  // Newer than what is installed, but its rollout does not reach this
  // installation yet.
  bool held_back = false;
  // The manifest's files that differ from the installed ones.
  std::vector<const handover::release::ReleaseFile*> to_copy;
  // The installed release's paths that the new one lacks.
  std::vector<std::string> to_remove;
  std::uint64_t bytes = 0;
};

#endif  // HANDOVER_CLIENT_RELEASE_H_

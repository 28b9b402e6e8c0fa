// A feed on the web: its manifest fetched on condition and kept in the
// application's folder, and the files downloaded there by their hashes,
// resumed by range and checked whole before they are staged.
#ifndef HANDOVER_CLIENT_RELEASE_FETCH_H_
#define HANDOVER_CLIENT_RELEASE_FETCH_H_

#include <cstdint>
#include <string>
#include <vector>

#include "client/update_state.h"
#include "handover/client.h"
#include "release/feed.h"

namespace handover::client::detail {

// The folder in the application's folder where the manifests and the
// downloads are kept.
inline constexpr char kDownloadDirName[] = "~handover.download";

// How a feed on the web is reached: handover_feed_options as read.
struct FeedAccess {
  std::string base;  // the feed's address, without a "/" at its end
  bool allow_plain_http = false;
  std::string ca_file;
  std::uint32_t min_rate = HANDOVER_DEFAULT_MIN_RATE;
  std::uint32_t min_rate_seconds = HANDOVER_DEFAULT_MIN_RATE_SECONDS;
  std::uint32_t connect_timeout_seconds = HANDOVER_DEFAULT_CONNECT_TIMEOUT_SECONDS;
  std::uint32_t max_redirects = HANDOVER_DEFAULT_MAX_REDIRECTS;
};

// True for an http:// or https:// address, in any letter case.
bool IsWebFeed(const std::string& feed);

// The settings in `options` (null: the defaults); false for a struct that
// cannot be used (its size, settings of a later version, a ca_file given
// twice, not absolute or not UTF-8).
bool ReadFeedOptions(const handover_feed_options* options, FeedAccess* access);

// Fetches the channel's signed manifest from the feed, on condition when
// the folder keeps one from before, and checks it with `keys` as
// CheckSignedText does (`verdict`). HANDOVER_ERROR_NETWORK when no manifest
// came; HANDOVER_ERROR_ARGUMENT for an address or setting that the
// system's HTTP refuses.
Result FetchSignedManifest(const std::string& app_dir, const FeedAccess& access,
                           const std::string& channel, const std::vector<std::string>& keys,
                           release::SignedManifest* out, release::Verdict* verdict);

// Told how many bytes of the file being downloaded are there; answers
// false to cancel.
struct DownloadProgress {
  bool (*report)(void* context, std::uint64_t done) = nullptr;
  void* context = nullptr;
};

// Downloads `file` by its hash into the download folder (resuming a part
// kept from before) and checks it whole: `*path` is then a file of
// exactly the manifest's size and SHA-256. HANDOVER_ERROR_FILE_MISMATCH
// (the download removed) when it is not; HANDOVER_ERROR_NETWORK or
// HANDOVER_CANCELLED with the part that came kept.
Result DownloadObject(const std::string& app_dir, const FeedAccess& access,
                      const release::ReleaseFile& file, const DownloadProgress& progress,
                      std::string* path);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_RELEASE_FETCH_H_

// What the library keeps of releases in the application's folder: the keys
// it trusts, the installed release and the newest one accepted, each
// checked again before it is used.
#ifndef HANDOVER_CLIENT_RELEASE_STATE_H_
#define HANDOVER_CLIENT_RELEASE_STATE_H_

#include <optional>
#include <string>
#include <vector>

#include "release/feed.h"

namespace handover::client::detail {

struct ReleaseState {
  // Every key trusted: the application's own first, then each one named
  // next by a release signed by the key before it. The last one signs
  // new releases.
  std::vector<std::string> keys;
  std::optional<release::SignedManifest> installed;
  std::optional<release::SignedManifest> trusted;
};

// Reads the state of `app_dir` for `app`, which trusts `key`; a file that
// is missing, changed or signed by no trusted key counts as missing.
ReleaseState LoadReleaseState(const std::string& app_dir, const std::string& app,
                              const std::string& key);

// Keeps `accepted` as the newest release accepted, when it is newer than
// the one kept, and the key it names next. Best effort: the state only
// raises the bar, and a failure to write it is logged.
void RememberAccepted(const std::string& app_dir, ReleaseState* state,
                      const release::SignedManifest& accepted);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_RELEASE_STATE_H_

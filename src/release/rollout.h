// A release's rollout: the share of the installations that get it first.
// Each installation has a place, a stable hash of its id, and a release
// reaches the installations whose place is below its percentage; so a
// rollout that grows keeps every installation it had reached.
#ifndef HANDOVER_RELEASE_ROLLOUT_H_
#define HANDOVER_RELEASE_ROLLOUT_H_

#include <string>

namespace handover::release {

// The place, 0 to 99, of the installation `id` among those of the
// application `app`: the same for every release of it. -1 when it cannot
// be worked out (the hash failed).
int RolloutPlace(const std::string& app, const std::string& id);

// True when a release for `rollout` percent of the installations reaches
// the one at `place`.
inline bool InRollout(int rollout, int place) { return place >= 0 && place < rollout; }

}  // namespace handover::release

#endif  // HANDOVER_RELEASE_ROLLOUT_H_

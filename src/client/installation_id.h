// The installation's own id, kept in the application's folder: what its
// place in a release's rollout is worked out from.
#ifndef HANDOVER_CLIENT_INSTALLATION_ID_H_
#define HANDOVER_CLIENT_INSTALLATION_ID_H_

#include <string>

namespace handover::client::detail {

// The id kept in `app_dir` ("~handover.installation": 32 lowercase hex
// digits and a line feed). Made once from the system's random numbers; one
// that is missing or malformed is made again. False, logged, when none can
// be read or kept.
bool InstallationId(const std::string& app_dir, std::string* id);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_INSTALLATION_ID_H_

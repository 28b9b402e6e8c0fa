// The checks of the arguments a call is given, before it touches a file.
#ifndef HANDOVER_CLIENT_ARGUMENTS_H_
#define HANDOVER_CLIENT_ARGUMENTS_H_

#include <string>

namespace handover::client::detail {

// The directory `app_dir` with one separator at the end; empty when it is
// no absolute path or cannot go on the helper's command line.
std::string NormalizedAppDir(const char* app_dir);

// True for an absolute target that the list can hold and that is none of
// the helper's own files in `app_dir`.
bool StageableTarget(const std::string& app_dir, const std::string& target);

// True for a relative name the helper's command line can carry.
bool QuotableRelaunchName(const std::string& name);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_ARGUMENTS_H_

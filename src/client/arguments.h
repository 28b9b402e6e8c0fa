// The checks of the arguments a call is given, before it touches a file.
#ifndef HANDOVER_CLIENT_ARGUMENTS_H_
#define HANDOVER_CLIENT_ARGUMENTS_H_

#include <string>
#include <vector>

namespace handover::client::detail {

// The directory `app_dir` with one separator at the end; empty when it is
// no absolute path or cannot go on the helper's command line.
std::string NormalizedAppDir(const char* app_dir);

// True for an absolute target that the list can hold, that ends in none of
// the suffixes of a staged, backup or temporary file, and that is none of
// `own_files` (the keys of the library's and the helper's own files).
// `key` is the target's ComparablePath: the suffixes are looked for there
// too, without regard to case, as the system compares names.
bool StageableTarget(const std::vector<std::string>& own_files, const std::string& target,
                     const std::string& key);

// True when a key (ComparablePath) ends in the staged file's suffix, as
// the system compares names.
bool EndsInStagedSuffix(const std::string& key);

// True when a key ends in the staged or the backup file's suffix.
bool EndsInUpdateSuffix(const std::string& key);

// True for a relative name the helper's command line can carry.
bool QuotableRelaunchName(const std::string& name);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_ARGUMENTS_H_

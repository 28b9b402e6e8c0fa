// The names the library and the helper use in the application's directory.
#ifndef HANDOVER_CLIENT_NAMES_H_
#define HANDOVER_CLIENT_NAMES_H_

#include <string>

namespace handover::client::detail {

constexpr char kJournalName[] = "~handover.journal";
constexpr char kListName[] = "~finished.file";
constexpr char kHelperName[] = "handover.exe";
constexpr char kScriptName[] = "killme.bat";

// `app_dir` ends in a separator.
inline std::string JoinAppDir(const std::string& app_dir, const char* name) {
  return app_dir + name;
}
// Where a target's new version waits, and where the helper keeps its
// previous one.
inline std::string StagedPath(const std::string& target) { return target + ".~up"; }
inline std::string BackupPath(const std::string& target) { return target + ".~bf"; }

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_NAMES_H_

// The names that handover and the client library both use in the
// application's directory, and the names of a target's staged and backup
// files. The two sides agree on them and on nothing else but the list and
// the command line.
#ifndef HANDOVER_CONTRACT_FILE_NAMES_H_
#define HANDOVER_CONTRACT_FILE_NAMES_H_

#include <string>

namespace handover {

// The pending-update list the application leaves for handover.
inline constexpr char kListName[] = "~finished.file";
// The self-removal script handover writes beside its executable.
inline constexpr char kScriptName[] = "killme.bat";
// The client library's record of an update it has not finished.
inline constexpr char kJournalName[] = "~handover.journal";
// The helper's executable, as the client library puts it there.
inline constexpr char kHelperName[] = "handover.exe";

// Appended to a target's path: its new version, waiting to be swapped in,
// and the previous version while the swap is not yet complete.
inline constexpr char kStagedSuffix[] = ".~up";
inline constexpr char kBackupSuffix[] = ".~bf";

std::string StagedFileName(const std::string& target);
std::string BackupFileName(const std::string& target);

}  // namespace handover

#endif  // HANDOVER_CONTRACT_FILE_NAMES_H_

/*
 * Forms both names by appending to the whole path, so they stay in the target's directory.
 */
#include "contract/file_names.h"

namespace handover {

std::string StagedFileName(const std::string& target) { return target + kStagedSuffix; }

std::string BackupFileName(const std::string& target) { return target + kBackupSuffix; }

}  // namespace handover

/*
 * Appends a fixed suffix to a target path: "a.exe" gives "a.exe.~up" and "a.exe.~bf".
 */
#include "update/update_transaction.h"

namespace handover {

std::string StagedFileName(const std::string& target) { return target + ".~up"; }
std::string BackupFileName(const std::string& target) { return target + ".~bf"; }

}  // namespace handover

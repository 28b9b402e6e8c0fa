/*
 * Replaces a file's permission bits with read permission for everyone.
 */
#include <sys/stat.h>

#include "support/read_only.h"

namespace handover::testutil {

bool MakeReadOnly(const std::string& path) { return chmod(path.c_str(), 0444) == 0; }

}  // namespace handover::testutil

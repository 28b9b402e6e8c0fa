/*
 * Replaces a file's attributes with read-only alone, using PathOf for the wide name.
 */
#include <windows.h>

#include "support/read_only.h"
#include "support/temp_dir.h"

namespace handover::testutil {

bool MakeReadOnly(const std::string& path) {
  return SetFileAttributesW(PathOf(path).c_str(), FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace handover::testutil

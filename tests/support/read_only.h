// Marks a file read-only the way the system itself does: the read-only
// attribute on Windows (which refuses to delete such a file), the write
// permissions taken away on POSIX (which root ignores).
#ifndef HANDOVER_TESTS_SUPPORT_READ_ONLY_H_
#define HANDOVER_TESTS_SUPPORT_READ_ONLY_H_

#include <string>

namespace handover::testutil {

// False when the mark could not be set.
bool MakeReadOnly(const std::string& path);

}  // namespace handover::testutil

#endif  // HANDOVER_TESTS_SUPPORT_READ_ONLY_H_

/*
 * Gives platforms without fork the same functions, which report failure or no results; only
 * EndProcessAbruptly does its work, through _Exit.
 */
#include <cstdlib>

#include "support/child_process.h"

namespace handover::testutil {

bool ChildProcessesSupported() { return false; }
int RunInChild(const std::function<void()>&) { return -1; }
std::vector<int> RunInChildrenAtOnce(int, const std::function<void(int)>&) { return {}; }
void EndProcessAbruptly(int exit_code) { std::_Exit(exit_code); }
bool MakeFifo(const std::string&) { return false; }
bool LimitFileSize(unsigned long) { return false; }

}  // namespace handover::testutil

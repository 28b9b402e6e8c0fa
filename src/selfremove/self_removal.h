// Self-removal: a batch script that deletes handover's executable once the
// process has ended, and then itself.
#ifndef HANDOVER_SELFREMOVE_SELF_REMOVAL_H_
#define HANDOVER_SELFREMOVE_SELF_REMOVAL_H_

#include <string>

#include "rtl/tstringlist.h"

namespace handover {

// The script's five lines for an executable path, as the command interpreter
// must read it: the path stands between double quotes in lines 3 and 4 with
// every "%" doubled. An empty path (no form fits) gives only lines 1 and 5.
void FillSelfRemovalScript(const std::string& exe_path, TStringList* lines);

// Replaces the script (kScriptName) beside the executable by a new file of its own,
// starts it hidden at idle priority and ends the process with exit code 0.
// Raises EFCreateError or EWriteError, and does nothing else, when the
// script cannot be written.
[[noreturn]] void RemoveSelfAndExit();

}  // namespace handover

#endif  // HANDOVER_SELFREMOVE_SELF_REMOVAL_H_

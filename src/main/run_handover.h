// The program body: from the command line to the relaunch and the
// self-removal.
#ifndef HANDOVER_MAIN_RUN_HANDOVER_H_
#define HANDOVER_MAIN_RUN_HANDOVER_H_

#include <string>

#include "os/os.h"

namespace handover {

// The process-wide values; only RunHandover sets them.
extern std::string AppDir;
extern std::string RelaunchName;
extern ProcessHandle CallerProcess;

// Runs the whole hand-over and ends the process; it returns only by an
// error raised while the self-removal script is written.
void RunHandover();

}  // namespace handover

#endif  // HANDOVER_MAIN_RUN_HANDOVER_H_

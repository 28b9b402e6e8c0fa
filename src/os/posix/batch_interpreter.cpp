// The POSIX stand-in for the command interpreter: runs the few commands
// of a self-removal script (batch_script.h) against the file system.
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "os/posix/batch_script.h"
#include "os/posix/posix_backend.h"

namespace handover {

void PosixRunBatchScript(const std::string& script_path) {
  std::string text;
  int error = 0;
  if (!PosixReadWholeFile(script_path, &text, &error)) return;
  std::optional<std::vector<BatchCommand>> commands = ParseBatchScript(text);
  if (!commands) return;  // a foreign script runs not at all
  size_t attempts = 0;
  for (size_t pc = 0; pc < commands->size();) {
    const BatchCommand& command = (*commands)[pc];
    ++pc;
    switch (command.kind) {
      case BatchCommand::kEchoOff:
      case BatchCommand::kLabel:
        break;
      case BatchCommand::kDelete:
        unlink(command.path.c_str());
        break;
      case BatchCommand::kDeleteSelf:
        unlink(script_path.c_str());
        break;
      case BatchCommand::kGotoIfExists: {
        struct stat st;
        if (stat(command.path.c_str(), &st) == 0) {
          // Unlike Windows, a failed delete here never clears up by itself:
          // after a while, stop spinning at full speed.
          if (++attempts > 1000) PosixPauseMilliseconds(10);
          pc = command.target;
        }
        break;
      }
    }
  }
}

}  // namespace handover

// The few batch-file commands that the self-removal script uses, read the way
// the command interpreter reads them. The POSIX backend runs scripts with this
// instead of a command interpreter.
#ifndef HANDOVER_OS_POSIX_BATCH_SCRIPT_H_
#define HANDOVER_OS_POSIX_BATCH_SCRIPT_H_

#include <optional>
#include <string>
#include <vector>

namespace handover {

struct BatchCommand {
  enum Kind { kEchoOff, kLabel, kDelete, kDeleteSelf, kGotoIfExists } kind;
  std::string path;   // kDelete, kGotoIfExists: with "%%" read as "%"
  std::string label;  // kLabel, kGotoIfExists
  size_t target = 0;  // kGotoIfExists: index of the label's command
};

// Parses a whole script. Anything outside those commands (or a goto to a
// label that is not there) refuses the whole file: nothing of it may run.
std::optional<std::vector<BatchCommand>> ParseBatchScript(const std::string& text);

}  // namespace handover

#endif  // HANDOVER_OS_POSIX_BATCH_SCRIPT_H_

// The runtime's reading of a command line: arguments split at blanks and
// control characters, double quotes group text and are dropped, and there is
// no escape character.
#ifndef HANDOVER_RTL_COMMAND_LINE_H_
#define HANDOVER_RTL_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace handover {

using LeadBytePredicate = bool (*)(unsigned char c);

// Every argument of `command_line`, argument 0 (the program name) first. A
// double-byte character (as `is_lead_byte` tells) is never split.
std::vector<std::string> SplitCommandLine(const std::string& command_line,
                                          LeadBytePredicate is_lead_byte);

// The arguments of this process, argument 0 first.
std::vector<std::string> ProcessArguments();

}  // namespace handover

#endif  // HANDOVER_RTL_COMMAND_LINE_H_

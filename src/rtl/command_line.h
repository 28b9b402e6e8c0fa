// The runtime's reading of a command line: arguments split at blanks and
// control characters, double quotes group text and are dropped, and there is
// no escape character.
#ifndef HANDOVER_RTL_COMMAND_LINE_H_
#define HANDOVER_RTL_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace handover {

// Every argument of `command_line`, argument 0 (the program name) first.
// The text is UTF-8 (bytes on POSIX): no byte of a multi-byte character is a
// blank, a control character or a double quote, so it is stepped byte by
// byte and no character is ever split.
std::vector<std::string> SplitCommandLine(const std::string& command_line);

// The arguments of this process, argument 0 first.
std::vector<std::string> ProcessArguments();

}  // namespace handover

#endif  // HANDOVER_RTL_COMMAND_LINE_H_

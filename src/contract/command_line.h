// The command line handover is started with: written by the client library,
// read by handover the runtime's way. Arguments split at blanks and control
// characters, double quotes group text and are dropped, and there is no
// escape character.
#ifndef HANDOVER_CONTRACT_COMMAND_LINE_H_
#define HANDOVER_CONTRACT_COMMAND_LINE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace handover {

// Every argument of `command_line`, argument 0 (the program name) first.
// The text is UTF-8 (bytes on POSIX): no byte of a multi-byte character is a
// blank, a control character or a double quote, so it is stepped byte by
// byte and no character is ever split.
std::vector<std::string> SplitCommandLine(const std::string& command_line);

// True when the text holds a double quote or a control character, which a
// quoted argument cannot carry.
bool HoldsQuoteOrControl(std::string_view text);

// The text in double quotes: one argument, blanks and all. Only a text that
// is not empty and not refused by HoldsQuoteOrControl comes back whole.
std::string QuotedArgument(std::string_view text);

// handover's command line: its own path and the relaunch name, each quoted,
// then the caller's process id.
std::string HelperCommandLine(std::string_view helper_path, std::string_view relaunch_name,
                              std::int32_t caller_pid);

}  // namespace handover

#endif  // HANDOVER_CONTRACT_COMMAND_LINE_H_

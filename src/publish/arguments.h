// The tool's command line: a command, its operands and its options.
#ifndef HANDOVER_PUBLISH_ARGUMENTS_H_
#define HANDOVER_PUBLISH_ARGUMENTS_H_

#include <map>
#include <string>
#include <vector>

namespace handover::publish {

struct Command {
  std::string name;                            // keygen, publish, verify, help or version
  std::vector<std::string> operands;           // what is not an option, in order
  std::map<std::string, std::string> options;  // "--app ID" as {"app", "ID"}
};

// Reads the arguments after the program's name: the command first, then
// its options ("--name value" or "--name=value") and operands; "--help" or
// "-h" anywhere asks for the usage text. False, with what is wrong in
// `problem`, for an unknown command or option, an option given twice or
// without its value, a missing required option, or a wrong number of
// operands.
bool ParseCommand(const std::vector<std::string>& args, Command* command, std::string* problem);

// The usage text: every command with its options, and the exit codes.
std::string UsageText();

}  // namespace handover::publish

#endif  // HANDOVER_PUBLISH_ARGUMENTS_H_

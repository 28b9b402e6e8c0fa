/*
 * Holds both directions of the command line: HelperCommandLine builds the text from quoted parts
 * and SplitCommandLine takes such text apart again. QuotedArgument escapes nothing and checks
 * nothing, so a text has to pass HoldsQuoteOrControl before it is quoted.
 */
#include "contract/command_line.h"

namespace handover {
namespace {

// NUL is not counted as a blank; SplitCommandLine has cut the text before the first one.
bool IsBlank(unsigned char c) { return c >= 1 && c <= 32; }

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& command_line) {
  // A NUL ends the text, as it ends the system's string.
  const std::string text = command_line.substr(0, command_line.find('\0'));
  const std::size_t n = text.size();
  std::vector<std::string> arguments;
  std::size_t pos = 0;
  for (;;) {
    // Blanks and empty pairs of quotes are skipped in turn until neither is left, so an argument
    // written as "" vanishes and the next one takes its index.
    for (;;) {
      while (pos < n && IsBlank(static_cast<unsigned char>(text[pos]))) ++pos;
      if (pos + 1 < n && text[pos] == '"' && text[pos + 1] == '"') {
        pos += 2;
        continue;
      }
      break;
    }
    std::string argument;
    // Quotes may open and close inside one argument: a"b c"d gives ab cd.
    while (pos < n && !IsBlank(static_cast<unsigned char>(text[pos]))) {
      if (text[pos] == '"') {
        ++pos;
        while (pos < n && text[pos] != '"') argument += text[pos++];
        // Without a closing quote the argument runs to the end of the text.
        if (pos < n) ++pos;  // the closing quote
      } else {
        argument += text[pos++];
      }
    }
    // Only a lone quote at the very end gives an empty argument: no argument.
    if (argument.empty()) break;
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

bool HoldsQuoteOrControl(std::string_view text) {
  for (char c : text) {
    if (c == '"' || static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

std::string QuotedArgument(std::string_view text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

std::string HelperCommandLine(std::string_view helper_path, std::string_view relaunch_name,
                              std::int32_t caller_pid) {
  return QuotedArgument(helper_path) + " " + QuotedArgument(relaunch_name) + " " +
         std::to_string(caller_pid);
}

}  // namespace handover

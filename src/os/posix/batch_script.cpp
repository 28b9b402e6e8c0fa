/*
 * Turns the text of a self-removal script into a list of commands, or into nothing when a line is
 * outside the accepted forms. ParseBatchScript cuts the text into lines, ParseLine recognises
 * them, and a second pass turns the label names of jumps into command indexes. The result comes
 * whole or not at all, so a caller gets no first half of a bad script to run.
 */
#include "os/posix/batch_script.h"

#include <map>

namespace handover {
namespace {

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Reads `"path"` at the start of `s`: no quote inside, every "%" doubled.
// Returns the number of bytes taken, 0 when `s` does not start that way.
size_t ReadQuotedPath(const std::string& s, std::string* path) {
  if (s.empty() || s[0] != '"') return 0;
  path->clear();
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    // An empty path gives 0, which the callers take as failure; otherwise the count includes both
    // quotes.
    if (c == '"') return path->empty() ? 0 : i + 1;
    if (c == '%') {
      if (i + 1 >= s.size() || s[i + 1] != '%') return 0;
      ++i;
    }
    path->push_back(c);
  }
  return 0;
}

bool IsLabelName(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= ' ' || c == '"' || c == '%' || c == ':') return false;
  }
  return true;
}

std::optional<BatchCommand> ParseLine(const std::string& line) {
  BatchCommand command{BatchCommand::kEchoOff, {}, {}, 0};
  if (line == "@echo off") return command;
  // Tested before the general "del ", which takes a quoted path and would refuse "%0".
  if (line == "del %0") {
    command.kind = BatchCommand::kDeleteSelf;
    return command;
  }
  if (line.size() > 1 && line[0] == ':' && IsLabelName(line.substr(1))) {
    command.kind = BatchCommand::kLabel;
    command.label = line.substr(1);
    return command;
  }
  if (StartsWith(line, "del ")) {
    std::string rest = line.substr(4);
    size_t taken = ReadQuotedPath(rest, &command.path);
    // Anything after the closing quote, even a blank, refuses the line.
    if (taken == 0 || taken != rest.size()) return std::nullopt;
    command.kind = BatchCommand::kDelete;
    return command;
  }
  if (StartsWith(line, "if exist ")) {
    std::string rest = line.substr(9);
    size_t taken = ReadQuotedPath(rest, &command.path);
    if (taken == 0 || !StartsWith(rest.substr(taken), " goto ")) return std::nullopt;
    command.label = rest.substr(taken + 6);
    if (!IsLabelName(command.label)) return std::nullopt;
    command.kind = BatchCommand::kGotoIfExists;
    return command;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<BatchCommand>> ParseBatchScript(const std::string& text) {
  std::vector<BatchCommand> commands;
  std::map<std::string, size_t> labels;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) return std::nullopt;  // every line ends in CR LF
    std::string line = text.substr(pos, end - pos);
    // The length 3 keeps the NUL in the search set; a stray CR, LF or NUL refuses the script.
    if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return std::nullopt;
    std::optional<BatchCommand> command = ParseLine(line);
    if (!command) return std::nullopt;
    if (command->kind == BatchCommand::kLabel) {
      // A label maps to its own command's index; a repeated name is refused, as its jump would be
      // ambiguous.
      if (!labels.emplace(command->label, commands.size()).second) return std::nullopt;
    }
    commands.push_back(*command);
    pos = end + 2;
  }
  // Jumps are resolved once the labels are known, since a goto may name one further down.
  for (BatchCommand& command : commands) {
    if (command.kind != BatchCommand::kGotoIfExists) continue;
    auto found = labels.find(command.label);
    if (found == labels.end()) return std::nullopt;
    command.target = found->second;
  }
  return commands;
}

}  // namespace handover

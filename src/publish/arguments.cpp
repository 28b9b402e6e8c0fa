// The tool's command line.
#include "publish/arguments.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace handover::publish {
namespace {

// What one command accepts. Option names are written without their leading dashes, as ParseCommand
// looks them up.
struct CommandRule {
  const char* name;
  std::size_t operands;  // exactly this many
  std::vector<std::string> required;
  std::vector<std::string> optional;
};

// ParseCommand keeps an iterator into this list, which works because each call returns the same
// static object.
const std::vector<CommandRule>& Rules() {
  static const std::vector<CommandRule> rules = {
      {"keygen", 1, {}, {}},
      {"publish",
       0,
       {"app", "version", "channel", "from", "key", "out"},
       {"notes", "expires", "rollout", "next-key"}},
      {"verify", 1, {}, {"key", "channel", "app"}},
      {"help", 0, {}, {}},
      {"version", 0, {}, {}},
  };
  return rules;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Finds the rule for the first word, sorts the rest into operands and options, then checks that
// nothing required is missing. On false, problem says why, and command may be partly filled and
// must not be used.
bool ParseCommand(const std::vector<std::string>& args, Command* command, std::string* problem) {
  *command = Command();
  // Help wins wherever it stands, even in the place of an option's value: "publish --app -h" shows
  // the help.
  if (std::any_of(args.begin(), args.end(),
                  [](const std::string& a) { return a == "--help" || a == "-h"; })) {
    command->name = "help";
    return true;
  }
  if (args.empty()) {
    *problem = "no command given";
    return false;
  }
  // Only as the first argument. After "publish", --version is an ordinary option with a value.
  if (args[0] == "--version") {
    command->name = "version";
    return true;
  }
  const auto rule = std::find_if(Rules().begin(), Rules().end(),
                                 [&](const CommandRule& s) { return args[0] == s.name; });
  if (rule == Rules().end()) {
    *problem = "unknown command \"" + args[0] + "\"";
    return false;
  }
  command->name = rule->name;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A bare "--" and words with a single dash count as operands, so "keygen -x" takes "-x" as its
    // key file.
    if (arg.rfind("--", 0) != 0 || arg == "--") {
      command->operands.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2), value;
    // Split at the first "=", so later ones stay in the value: "--notes=a=b" gives the name
    // "notes" and the value "a=b".
    const std::size_t equals = name.find('=');
    if (equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like: in "--app --key", the value of app is
      // "--key". The increment keeps the loop from reading it again.
      value = args[++i];
    } else {
      *problem = "--" + name + " needs a value";
      return false;
    }
    // Checked after the value is taken, so an unknown option at the very end is reported as
    // needing a value.
    if (!Has(rule->required, name) && !Has(rule->optional, name)) {
      *problem = command->name + " has no option --" + name;
      return false;
    }
    // Reached by "--app=" and by an empty argument after "--app".
    if (value.empty()) {
      *problem = "--" + name + " needs a value";
      return false;
    }
    // emplace does not overwrite, so a second use of a name is noticed here instead of quietly
    // replacing the first value.
    if (!command->options.emplace(name, value).second) {
      *problem = "--" + name + " given twice";
      return false;
    }
  }
  // Names the first missing option in the order of the rule, one at a time.
  for (const std::string& name : rule->required) {
    if (command->options.count(name) == 0) {
      *problem = command->name + " needs --" + name;
      return false;
    }
  }
  // Checked last, so a missing option is reported before a wrong number of operands. "keygen a b"
  // gives: keygen takes 1 operand, not "b". The singular fits because no rule asks for more than
  // one.
  if (command->operands.size() != rule->operands) {
    *problem = command->name + " takes " +
               (rule->operands == 0 ? std::string("no operands")
                                    : std::to_string(rule->operands) + " operand") +
               (command->operands.empty() ? "" : ", not \"" + command->operands.back() + "\"");
    return false;
  }
  return true;
}

// Written by hand, apart from Rules(): a command or option added there must be added here as well.
std::string UsageText() {
  return "Usage: handover-publish COMMAND [OPTIONS]\n"
         "\n"
         "Makes and checks the signed releases of an application in a feed, a folder\n"
         "that a web server (or a share) serves as it is (docs/publishing.md).\n"
         "\n"
         "  keygen KEYFILE\n"
         "      Makes a new signing key. The private key goes to KEYFILE, a new file\n"
         "      that only you can read (an existing file is never replaced); the\n"
         "      public key is printed as C for the application to compile in.\n"
         "\n"
         "  publish --app ID --version V --channel C --from DIR --key KEYFILE --out FEEDDIR\n"
         "          [--notes FILE] [--expires DAYS|YYYY-MM-DDTHH:MM:SSZ] [--rollout N]\n"
         "          [--next-key PUBFILE|HEX]\n"
         "      Publishes the files under DIR as version V of application ID on\n"
         "      channel C: each file's content by its hash, the manifest signed with\n"
         "      KEYFILE, the earlier releases kept. V must be newer than the channel's\n"
         "      release. --notes: the release notes (UTF-8 text). --expires: when\n"
         "      clients stop accepting it (default: in 90 days); publish again before\n"
         "      then (the same version with the same files is signed again).\n"
         "      --rollout: the share of installations, in percent (default 100).\n"
         "      --next-key: the public key that signs the releases after this one.\n"
         "\n"
         "  verify FEEDDIR [--key PUB] [--channel C] [--app ID]\n"
         "      Checks the feed as a client would: each channel's release (or C's),\n"
         "      its signature (by PUB, or a key that a release signed by it named\n"
         "      next), format, application and expiry, and every file's object with\n"
         "      its size and hash. Without --key the signatures' owner is not\n"
         "      checked.\n"
         "\n"
         "  PUB, PUBFILE: a file with the public key as keygen printed it, as 128 hex\n"
         "  digits, or the private key file; --key and --next-key also take the hex.\n"
         "\n"
         "Exit status: 0 done (verify: no fault); 1 it could not be done, or verify\n"
         "found a fault (each is said on standard error); 2 the command line is wrong.\n";
}

}  // namespace handover::publish

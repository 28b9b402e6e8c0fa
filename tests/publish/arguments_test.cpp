// The tool's command line: what each command takes, and a clear refusal
// of everything else.
#include "publish/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace handover::publish {
namespace {

using Args = std::vector<std::string>;

// The base of the publish cases. Tests append to it through With, so what they add is what decides
// the outcome.
const Args kPublish = {"publish", "--app", "a",     "--version", "1",     "--channel", "c",
                       "--from",  "dir",   "--key", "k",         "--out", "feed"};

// Takes args by value and extends that copy, so kPublish stays as it is for the next case.
Args With(Args args, const Args& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// One Command and one problem serve all the calls, so a parse must replace what the one before it
// left: verify's operands have to be exactly "feed", with no "my.key" from keygen.
TEST(PublishArguments, ReadsEachCommand) {
  Command command;
  std::string problem;
  ASSERT_TRUE(ParseCommand({"keygen", "my.key"}, &command, &problem)) << problem;
  EXPECT_EQ(command.name, "keygen");
  EXPECT_EQ(command.operands, Args{"my.key"});

  // Both spellings of an option, --name=value and --name value, must end up under the name without
  // its dashes.
  ASSERT_TRUE(
      ParseCommand(With(kPublish, {"--rollout=25", "--notes", "n.txt"}), &command, &problem))
      << problem;
  EXPECT_EQ(command.name, "publish");
  EXPECT_EQ(command.options.at("app"), "a");
  EXPECT_EQ(command.options.at("out"), "feed");
  EXPECT_EQ(command.options.at("rollout"), "25");
  EXPECT_EQ(command.options.at("notes"), "n.txt");

  // An option may stand before the operand. "beta" goes to --channel, so "feed" is the only
  // operand left.
  ASSERT_TRUE(ParseCommand({"verify", "--channel", "beta", "feed"}, &command, &problem));
  EXPECT_EQ(command.operands, Args{"feed"});
  EXPECT_EQ(command.options.at("channel"), "beta");

  // "publish -h" has none of the options that publish needs, so the request for help has to win
  // over the check for missing ones.
  for (const Args& help : {Args{"--help"}, Args{"publish", "-h"}, Args{"help"}}) {
    ASSERT_TRUE(ParseCommand(help, &command, &problem));
    EXPECT_EQ(command.name, "help");
  }
  ASSERT_TRUE(ParseCommand({"--version"}, &command, &problem));
  EXPECT_EQ(command.name, "version");
}

TEST(PublishArguments, RefusesWhatNoCommandTakes) {
  struct Case {
    Args args;
    const char* problem;
  };
  // The messages are compared whole, so new wording in ParseCommand needs new wording here.
  // "--key=" with nothing after it counts as a missing value, just like "--key" at the end.
  const Case cases[] = {
      {{}, "no command given"},
      {{"sign"}, "unknown command \"sign\""},
      {{"keygen"}, "keygen takes 1 operand"},
      {{"keygen", "a", "b"}, "keygen takes 1 operand, not \"b\""},
      {{"keygen", "--out", "x", "k"}, "keygen has no option --out"},
      {{"verify", "feed", "--key"}, "--key needs a value"},
      {{"verify", "feed", "--key="}, "--key needs a value"},
      {{"verify", "feed", "--channel", "a", "--channel", "b"}, "--channel given twice"},
      {{"publish", "--app", "a"}, "publish needs --version"},
      {With(kPublish, {"extra"}), "publish takes no operands, not \"extra\""},
      {With(kPublish, {"--expire", "3"}), "publish has no option --expire"},
  };
  for (const Case& c : cases) {
    Command command;
    std::string problem;
    EXPECT_FALSE(ParseCommand(c.args, &command, &problem)) << c.problem;
    EXPECT_EQ(problem, c.problem);
  }
}

TEST(PublishArguments, TheUsageNamesEveryCommandAndExitStatus) {
  const std::string usage = UsageText();
  for (const char* word :
       {"keygen KEYFILE", "publish --app ID", "--next-key", "verify FEEDDIR", "--rollout",
        "--expires", "--notes", "Exit status: 0", "2 the command"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace handover::publish

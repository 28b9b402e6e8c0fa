/*
 * Checks how a command line is split into arguments and that the lines the client writes split
 * back into the same parts. A table feeds single lines to SplitCommandLine and compares what
 * follows the program name. The later tests build lines with HelperCommandLine and QuotedArgument
 * and run them through the same splitter, so writer and reader are held to one set of rules. In
 * these rules quotes only group and then vanish, a backslash is an ordinary character, and a NUL
 * ends the text.
 */
#include "contract/command_line.h"

#include <gtest/gtest.h>

namespace handover {
namespace {

struct SplitCase {
  // Becomes part of the test's name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  // A std::string and not a C string, because one case holds a NUL inside the text.
  std::string command_line;
  std::vector<std::string> arguments;  // after argument 0
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

// Only carries the parameter. Its tests run under the name Table/SplitCommandLineTest, so the
// plain tests below can use the short name without a clash.
class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, GivesTheArgumentsAfterTheProgramName) {
  const SplitCase& c = GetParam();
  std::vector<std::string> all = SplitCommandLine(c.command_line);
  // Has to stop the test: begin() + 1 on an empty list would be undefined.
  ASSERT_FALSE(all.empty());
  std::vector<std::string> rest(all.begin() + 1, all.end());
  EXPECT_EQ(rest, c.arguments);
}

// In a"b c"d the blank lies inside the quotes, so the result is the single argument ab cd. In "b\"
// the backslash does not protect the quote after it, which closes the argument and leaves b\. The
// literal after \x01 is split because c is a hex digit and would join the escape. The last case
// passes its length, 8, to keep the NUL and the b behind it.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLineTest,
    ::testing::Values(SplitCase{"NoArguments", "prog", {}},
                      SplitCase{"TwoPlain", "prog App.exe 500", {"App.exe", "500"}},
                      SplitCase{"ControlCharactersSeparate",
                                "prog\ta\r\nb\x01"
                                "c",
                                {"a", "b", "c"}},
                      SplitCase{"QuotedProgramName", "\"C:\\My App\\handover.exe\" a", {"a"}},
                      SplitCase{"QuotedWithBlanks", "prog \"My App.exe\" 12", {"My App.exe", "12"}},
                      SplitCase{"EmptyPairIsNoArgument", "prog \"\" 500", {"500"}},
                      SplitCase{"SeveralEmptyPairs", "prog \"\"\"\" \"\" x", {"x"}},
                      SplitCase{"QuotesJoinAroundThem", "prog a\"b c\"d", {"ab cd"}},
                      SplitCase{"QuoteInsideDropped", "prog ab\"\"cd", {"abcd"}},
                      SplitCase{"UnclosedQuoteRunsToEnd", "prog \"a b", {"a b"}},
                      SplitCase{"LoneQuoteAtEndGivesNothing", "prog a \"", {"a"}},
                      SplitCase{"BackslashIsOrdinary", "prog C:\\a\\ \"b\\\"", {"C:\\a\\", "b\\"}},
                      SplitCase{
                          "BlanksInsideQuotesKept", "prog \"  500\" \"500 \"", {"  500", "500 "}},
                      SplitCase{"HighBytesAreArgumentCharacters", "prog \xe9t\xe9", {"\xe9t\xe9"}},
                      SplitCase{"NulEndsText", std::string("prog a\0b", 8), {"a"}}),
    [](const auto& info) { return std::string(info.param.name); });

// With nothing but separators there is not even an argument 0, so callers cannot count on a first
// element.
TEST(SplitCommandLineTest, EmptyCommandLineHasNoProgramName) {
  EXPECT_TRUE(SplitCommandLine("").empty());
  EXPECT_TRUE(SplitCommandLine(" \t ").empty());
}

TEST(SplitCommandLineTest, Utf8NamesSplitWhole) {
  // Cyrillic, a CJK character whose code page 932 form ends in 0x5C, and
  // one outside the BMP: no byte of theirs separates or quotes.
  const std::vector<std::string> all =
      SplitCommandLine("prog \"\xD0\x9F\xD1\x80\xD0\xB8 \xE8\xA1\xA8.exe\" \xF0\x9F\x98\x80\t4711");
  // The blank in the quoted name stays, while the tab after the unquoted emoji separates it from
  // 4711.
  const std::vector<std::string> expected = {"prog", "\xD0\x9F\xD1\x80\xD0\xB8 \xE8\xA1\xA8.exe",
                                             "\xF0\x9F\x98\x80", "4711"};
  EXPECT_EQ(all, expected);
}

// There is no escape for a quote, so one inside a quoted argument would close it early. Refused
// are the quote and the bytes below 0x20, NUL included: 0x1F is the last of them, while the blank,
// 0x7F and UTF-8 bytes pass.
TEST(HoldsQuoteOrControlTest, RefusesWhatAQuotedArgumentCannotCarry) {
  struct Case {
    std::string text;
    bool refused;
  };
  const Case cases[] = {{"", false},      {"App.exe", false}, {"My App \xE8\xA1\xA8.exe", false},
                        {"a\"b", true},   {"\"", true},       {"a\tb", true},
                        {"a\r\nb", true}, {"\x1F", true},     {std::string("a\0b", 3), true},
                        {"\x7F", false}};
  for (const Case& c : cases) EXPECT_EQ(HoldsQuoteOrControl(c.text), c.refused) << c.text;
}

// What the client library writes, handover must read back the same.
TEST(HelperCommandLineTest, SplitsBackIntoPathNameAndProcessId) {
  struct Case {
    std::string helper;
    std::string relaunch_name;
    std::int32_t pid;
  };
  // The awkward values are chosen on purpose: blanks at both ends of a name, the largest 32-bit
  // process id, and a path and name ending in a backslash right before the closing quote.
  const Case cases[] = {
      {"C:\\App\\handover.exe", "App.exe", 4711},
      {"C:\\My App\\handover.exe", "My App.exe", 1},
      {"/opt/app dir/handover.exe", " lead and trail ", 2147483647},
      {"C:\\\xD0\x9F\xD1\x80\\handover.exe", "\xE8\xA1\xA8 \xF0\x9F\x98\x80.exe", 12},
      {"C:\\App\\", "a\\", 7},
  };
  for (const Case& c : cases) {
    const std::string line = HelperCommandLine(c.helper, c.relaunch_name, c.pid);
    // The helper path is argument 0 here, so the whole list is compared and not just the rest as
    // in the table.
    const std::vector<std::string> expected = {c.helper, c.relaunch_name, std::to_string(c.pid)};
    EXPECT_EQ(SplitCommandLine(line), expected) << line;
  }
  // Splitting back would also accept other spacing or a quoted number. This pins the exact text:
  // both names quoted, the process id bare, one blank between them.
  EXPECT_EQ(HelperCommandLine("C:\\a\\handover.exe", "App.exe", 500),
            "\"C:\\a\\handover.exe\" \"App.exe\" 500");
}

TEST(QuotedArgumentTest, OneArgumentWithItsBlanks) {
  EXPECT_EQ(QuotedArgument("C:\\My App\\killme.bat"), "\"C:\\My App\\killme.bat\"");
  // Standing alone, the quoted text is argument 0 of its line, and its blank does not split it.
  EXPECT_EQ(SplitCommandLine(QuotedArgument("C:\\My App\\killme.bat")),
            std::vector<std::string>{"C:\\My App\\killme.bat"});
}

}  // namespace
}  // namespace handover

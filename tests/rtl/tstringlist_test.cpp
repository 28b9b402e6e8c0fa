/*
 * Follows a list from raw bytes in a file to sorted lines, together with the free functions that
 * split a line and compare two of them. The load tests write exact bytes to a temporary file and
 * check the parts of every line, or the error and the untouched list when the file is missing. The
 * short sort tests run under several locales, because the order must not depend on the user's. The
 * last test sorts a long list and uses the collation keys, checked earlier against the comparison,
 * to judge the order.
 */
#include "rtl/tstringlist.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>

#include "contract/list_line.h"
#include "os/os.h"
#include "rtl/rtl_errors.h"
#include "support/temp_dir.h"

namespace handover {
namespace {

struct Line {
  std::string name;
  std::string value;
  // True only when the name part is exactly "0": " 0", "0 " and "00" do not count, and neither
  // does a bare "0" without an equals sign.
  bool file_entry;
};

struct LoadCase {
  const char* name;
  // A std::string and not a plain pointer, since some cases hold NUL bytes that must reach the
  // file.
  std::string bytes;
  std::vector<Line> lines;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class LoadListTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadListTest, SplitsLinesAndParts) {
  const LoadCase& c = GetParam();
  handover::testutil::ScopedTempDir dir;
  const std::string path = dir.Join("~finished.file");
  handover::testutil::WriteBytes(path, c.bytes);
  TStringList list;
  list.LoadFromFile(path);
  // Stops the test on a mismatch, because the loop uses the list's indexes on c.lines and would
  // read past its end.
  ASSERT_EQ(list.Count(), static_cast<std::int32_t>(c.lines.size()));
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const Line& expected = c.lines[static_cast<size_t>(i)];
    EXPECT_EQ(NamePart(list.StringView(i)), expected.name) << "line " << i;
    EXPECT_EQ(ValuePart(list.StringView(i)), expected.value) << "line " << i;
    EXPECT_EQ(IsFileEntry(list.StringView(i)), expected.file_entry) << "line " << i;
  }
  // Loading keeps the file's order, and even an empty list does not count as sorted.
  EXPECT_FALSE(list.Sorted());
}

// Readable values for file_entry. kDir means no more than "not a file entry", so empty and
// malformed lines carry it too.
const bool kFile = true;
const bool kDir = false;

// CR LF, a lone LF and a lone CR each end one line, so LF CR is two breaks with an empty line
// between; a break at the very end adds no line. Without an equals sign the name is empty and the
// value starts after the first character, which may be several bytes long. Cases with a NUL pass
// their length, as the string would otherwise stop there: of the 15 bytes in NulEndsText, the 8
// before the NUL count. Some literals are split after an escape so that a following digit is not
// read as part of it.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadListTest,
    ::testing::Values(
        LoadCase{"Empty", "", {}}, LoadCase{"OnlyCrLf", "\r\n", {{"", "", kDir}}},
        LoadCase{"TwoCrLf", "\r\n\r\n", {{"", "", kDir}, {"", "", kDir}}},
        LoadCase{"NoBreakAtEnd", "0=C:\\a", {{"0", "C:\\a", kFile}}},
        LoadCase{"BreakAtEnd", "0=C:\\a\r\n", {{"0", "C:\\a", kFile}}},
        LoadCase{"LoneLfAndLoneCr",
                 "0=a\n0=b\r0=c",
                 {{"0", "a", kFile}, {"0", "b", kFile}, {"0", "c", kFile}}},
        LoadCase{"LfCrGivesEmptyLine",
                 "0=a\n\r0=b",
                 {{"0", "a", kFile}, {"", "", kDir}, {"0", "b", kFile}}},
        LoadCase{"CrCrLfGivesEmptyLine",
                 "0=a\r\r\n0=b",
                 {{"0", "a", kFile}, {"", "", kDir}, {"0", "b", kFile}}},
        LoadCase{"NulEndsText",
                 std::string("0=a\r\n0=b\0c\r\n0=d", 15),
                 {{"0", "a", kFile}, {"0", "b", kFile}}},
        LoadCase{"NulFirst",
                 std::string("\0"
                             "0=a",
                             4),
                 {}},
        LoadCase{"ZeroAlone", "0", {{"", "", kDir}}},
        LoadCase{"ZeroEquals", "0=", {{"0", "", kFile}}},
        LoadCase{"NoName", "=C:\\x", {{"", "C:\\x", kDir}}},
        LoadCase{"NoEqualsDropsFirstByte", "C:\\x", {{"", ":\\x", kDir}}},
        LoadCase{"BlankBeforeZero", " 0=C:\\a", {{" 0", "C:\\a", kDir}}},
        LoadCase{"BlankAfterZero", "0 =C:\\a", {{"0 ", "C:\\a", kDir}}},
        LoadCase{"BlankAfterEquals", "0= C:\\a", {{"0", " C:\\a", kFile}}},
        LoadCase{"DoubleZero", "00=C:\\a", {{"00", "C:\\a", kDir}}},
        LoadCase{"SecondEqualsInValue", "0=C:\\a=b.txt", {{"0", "C:\\a=b.txt", kFile}}},
        // The mark says UTF-8 and is dropped, on every build.
        LoadCase{"MarkedUtf8",
                 "\xEF\xBB\xBF"
                 "0=C:\\\xD0\x9F\xD1\x80\xD0\xBE\\a.txt\r\n1=C:\\\xD0\x9F\xD1\x80\xD0\xBE",
                 {{"0", "C:\\\xD0\x9F\xD1\x80\xD0\xBE\\a.txt", kFile},
                  {"1", "C:\\\xD0\x9F\xD1\x80\xD0\xBE", kDir}}},
        LoadCase{"MarkAlone", "\xEF\xBB\xBF", {}},
        LoadCase{"MarkThenNul",
                 std::string("\xEF\xBB\xBF\0"
                             "0=a",
                             7),
                 {}},
        // Each ill-formed part becomes U+FFFD; the line breaks and the rest stay.
        LoadCase{"MarkedInvalidUtf8",
                 "\xEF\xBB\xBF"
                 "0=C:\\a\xFF.txt\r\n0=C:\\\xE2\x82\r\n0=C:\\\xC0\xAF\r\n0=C:\\b.txt",
                 {{"0", "C:\\a\xEF\xBF\xBD.txt", kFile},
                  {"0", "C:\\\xEF\xBF\xBD", kFile},
                  {"0", "C:\\\xEF\xBF\xBD\xEF\xBF\xBD", kFile},
                  {"0", "C:\\b.txt", kFile}}},
        LoadCase{"NoEqualsDropsFirstCharacter", "\xEF\xBB\xBF\xD0\x9F:\\x", {{"", ":\\x", kDir}}},
        LoadCase{"DuplicateLines", "0=a\r\n0=a", {{"0", "a", kFile}, {"0", "a", kFile}}},
        LoadCase{"DirectoryEntry", "1=C:\\App\\plugins", {{"1", "C:\\App\\plugins", kDir}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TStringListTest, UnmarkedListIsAnsiText) {
  // UTF-8 without the mark is read as ANSI: byte for byte on POSIX, and in
  // code page 1252 (the Wine runs') on Windows, as the ANSI calls read it.
  const bool windows = std::string(PathSeparators()) == "\\:";
  handover::testutil::ScopedTempDir dir;
  const std::string path = dir.Join("~finished.file");
  handover::testutil::WriteBytes(path, "0=C:\\caf\xC3\xA9\xE9\r\n");
  TStringList list;
  list.LoadFromFile(path);
  ASSERT_EQ(list.Count(), 1);
  // In code page 1252 every byte here is a character of its own: C3, A9 and E9 become C3 83, C2 A9
  // and C3 A9 in UTF-8. On POSIX the lone E9 stays, although it is not valid UTF-8.
  EXPECT_EQ(ValuePart(list.StringView(0)),
            windows ? "C:\\caf\xC3\x83\xC2\xA9\xC3\xA9" : "C:\\caf\xC3\xA9\xE9");
  EXPECT_TRUE(IsFileEntry(list.StringView(0)));
  // The mark's bytes anywhere but at the very start are text.
  handover::testutil::WriteBytes(path,
                                 " \xEF\xBB\xBF"
                                 "0=a");
  // Loads into the list that already holds a line; a count of 1 shows that the old content is
  // replaced, not added to.
  list.LoadFromFile(path);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(NamePart(list.StringView(0)), windows ? " \xC3\xAF\xC2\xBB\xC2\xBF"
                                                    "0"
                                                  : " \xEF\xBB\xBF"
                                                    "0");
  // The mark's bytes are now part of the name, which is therefore no longer exactly "0".
  EXPECT_FALSE(IsFileEntry(list.StringView(0)));
}

TEST(TStringListTest, IndexOutOfBoundsRaises) {
  TStringList list;
  list.SetText("0=a\r\n0=b");
  // With two lines the valid indexes are 0 and 1, so 2 is the first past the end. The message must
  // show -1 as a signed number.
  for (std::int32_t index : {-1, 2, 1000}) {
    try {
      list.StringView(index);
      ADD_FAILURE() << "no error for index " << index;
    } catch (const EStringListError& error) {
      EXPECT_STREQ(error.ClassName(), "EStringListError");
      EXPECT_EQ(error.Message(), "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
}

TEST(TStringListTest, OpenFailureNamesFullPathAndReason) {
  handover::testutil::ScopedTempDir dir;
  const std::string path = dir.Join("missing.file");
  TStringList list;
  // Gives the list content before the load, so that a failed open which cleared it would be
  // noticed.
  list.SetText("0=kept");
  try {
    list.LoadFromFile(path);
    FAIL() << "no error";
  } catch (const EFOpenError& error) {
    EXPECT_STREQ(error.ClassName(), "EFOpenError");
    // Code 2 means a missing file both as a POSIX errno and as a Windows error, so one expectation
    // serves both builds.
    EXPECT_EQ(error.Message(), "Cannot open file \"" + FullPathOf(path) + "\". " +
                                   SysErrorMessage(2));  // no such file
    // The message ends without a full stop, even though Windows' own error texts usually carry
    // one.
    EXPECT_NE(error.Message().back(), '.');
  }
  EXPECT_EQ(list.Count(), 1);  // left as it was
}

// The sort's consequences must hold whatever the user's locale is.
class TStringListSortTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // setlocale returns null and changes nothing when the machine lacks the locale; running on
    // would only repeat the test under the current one.
    if (std::setlocale(LC_ALL, GetParam()) == nullptr) GTEST_SKIP() << "no locale " << GetParam();
  }
  // The locale belongs to the whole process, so it is put back before other tests run.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

// GoogleTest accepts only letters, digits and underscores in these names, so "C.UTF-8" becomes
// "C_UTF_8".
INSTANTIATE_TEST_SUITE_P(Locales, TStringListSortTest,
                         ::testing::Values("C", "C.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             // isalnum is undefined for negative values other than EOF, which a
                             // plain char can hold, hence the cast.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Copies the lines out, so the result outlives the local list.
std::vector<std::string> SortedLines(const std::string& text) {
  TStringList list;
  list.SetText(text);
  list.Sort();
  EXPECT_TRUE(list.Sorted());
  std::vector<std::string> lines;
  for (std::int32_t i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

TEST_P(TStringListSortTest, FileEntriesComeBeforeDigitDirectoryEntries) {
  std::vector<std::string> lines = SortedLines(
      "9=Z:\\last\r\n1=C:\\App\\plugins\r\n0=C:\\App\\plugins\\extra.dll\r\n"
      "5=a\r\n0=z:\\zz\r\n0=C:\\App\\App.exe\r\n3=\r\n0=\xC3\xA9\xC3\xA8\r\n");
  // The size stands for "none seen yet", which also keeps later directory lines from overwriting
  // the first. The four "0=" lines here should give last_file 3 and first_directory 4.
  size_t first_directory = lines.size();
  size_t last_file = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("0=", 0) == 0)
      last_file = i;
    else if (first_directory == lines.size())
      first_directory = i;
  }
  EXPECT_LT(last_file, first_directory);
  EXPECT_EQ(lines[0], "0=C:\\App\\App.exe");  // paths in order, case ignored
  EXPECT_EQ(lines[1], "0=C:\\App\\plugins\\extra.dll");
}

// A directory must come before what lies inside it, so a walk from the end meets the innermost
// first. The input is in reverse order and cannot pass unsorted.
TEST_P(TStringListSortTest, LeadingPartSortsBeforeLongerLine) {
  std::vector<std::string> lines =
      SortedLines("1=C:\\App\\new\\sub\\deeper\r\n1=C:\\App\\new\\sub\r\n1=C:\\App\\new\r\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"1=C:\\App\\new", "1=C:\\App\\new\\sub",
                                             "1=C:\\App\\new\\sub\\deeper"}));
}

TEST_P(TStringListSortTest, LinesDifferingInCaseCompareEqualAndBothStay) {
  EXPECT_EQ(CompareTextLines("0=C:\\App\\A.DLL", "0=c:\\app\\a.dll"), 0);
  std::vector<std::string> lines = SortedLines("0=C:\\APP.EXE\r\n0=b\r\n0=c:\\app.exe\r\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "0=b");
  // Either order of the two equal lines is accepted here; the long sort test is the one that asks
  // for stability.
  EXPECT_TRUE((lines[1] == "0=C:\\APP.EXE" && lines[2] == "0=c:\\app.exe") ||
              (lines[1] == "0=c:\\app.exe" && lines[2] == "0=C:\\APP.EXE"));
}

TEST_P(TStringListSortTest, KeysOrderAsTheComparison) {
  const std::vector<std::string> lines = {"0=C:\\a",    "0=C:\\B",
                                          "0=c:\\b",    "1=C:\\a",
                                          "1=C:\\a\\b", "0=",
                                          "",           "=x",
                                          "0=a b",      "0=a-b",
                                          "0=ab",       "0=\xE9",
                                          "0=\xC9",     "0=e",
                                          "0=\xFF\xFE", "10=x",
                                          "0=a_b",      "0=A_B",
                                          "2=[x]",      "0=~",
                                          " 0=x",       "0=\xC3\xA9",
                                          "0=\xC3\x89", "0=\xD0\x9F",
                                          "0=\xD0\xBF", "0=\xF0\x9F\x98\x80"};
  // Takes every pair in both directions, and each line with itself, so a comparison that is
  // lopsided or not equal to itself shows up against the keys.
  for (const std::string& a : lines) {
    for (const std::string& b : lines) {
      int by_compare = CompareTextLines(a, b);
      // Keys are compared as plain bytes, without the locale, and must still give the order that
      // comparing the lines gives.
      int by_key = CollationKeyOf(a).compare(CollationKeyOf(b));
      // Only the signs are compared, since the size of either result means nothing. Agreement on
      // "less" and "equal" settles "greater" as well.
      EXPECT_EQ(by_compare < 0, by_key < 0) << "'" << a << "' vs '" << b << "'";
      EXPECT_EQ(by_compare == 0, by_key == 0) << "'" << a << "' vs '" << b << "'";
    }
  }
}

TEST_P(TStringListSortTest, SortsOnceAndKeepsObjectsWithTheirLines) {
  TStringList list;
  list.SetText("0=b\r\n0=a");
  // Attached to "0=b", which the sort moves to index 1; the 42 has to move with it.
  list.SetObjects(0, 42);
  list.Sort();
  EXPECT_EQ(list.Strings(0), "0=a");
  EXPECT_EQ(list.Objects(1), 42u);
  TStringList one;
  one.SetText("0=only");
  // There is nothing to reorder in a single line, but the list must still be marked as sorted.
  one.Sort();
  EXPECT_TRUE(one.Sorted());
  EXPECT_EQ(one.Strings(0), "0=only");
}

TEST(TStringListTest, TextEndsEveryLineWithCrLf) {
  TStringList list;
  list.Add("a");
  list.Add("");
  list.Add("b");
  // The empty line and the last one get their break too. By the load rules above, reading this
  // text back gives three lines again.
  EXPECT_EQ(list.Text(), "a\r\n\r\nb\r\n");
}

}  // namespace
}  // namespace handover

namespace handover {
namespace {

TEST(TStringListLongSortTest, ListLongerThanOneRunSortsAsOneWholeAndStably) {
  // Some 6 MB of text: sorted in runs and merged.
  std::string text;
  // A fixed seed makes the text the same on every run, and unsigned arithmetic may wrap without
  // undefined behaviour.
  std::uint32_t seed = 12345;
  // These spellings fold to two names. With two prefixes and 500 file numbers that leaves at most
  // 2000 different keys for 60000 lines, so long groups of equal lines are certain.
  const char* const cases[] = {"Plugins", "plugins", "PLUGINS", "data", "Data"};
  const int kLines = 60000;
  for (int i = 0; i < kLines; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The top four bits give 0 to 15, of which six are divisible by 3, so roughly three lines in
    // eight are directory entries.
    text += (seed >> 28) % 3 == 0 ? "1=C:\\App\\" : "0=C:\\App\\";
    text += cases[(seed >> 16) % 5];
    text += "\\file" + std::to_string((seed >> 8) % 500) + ".dll" + std::string(80, 'x') + "\r\n";
  }
  TStringList list;
  list.SetText(text);
  // Each line carries its original position, which later shows both whether equal lines kept their
  // order and whether a line was lost or doubled.
  for (std::int32_t i = 0; i < list.Count(); ++i)
    list.SetObjects(i, static_cast<std::uintptr_t>(i));
  list.Sort();
  ASSERT_EQ(list.Count(), kLines);
  std::vector<bool> seen(kLines, false);
  std::string previous_key = CollationKeyOf(list.Strings(0));
  seen[list.Objects(0)] = true;
  for (std::int32_t i = 1; i < list.Count(); ++i) {
    const std::string key = CollationKeyOf(list.Strings(i));
    ASSERT_LE(previous_key, key) << "line " << i;
    if (key == previous_key) {
      // Lines with equal keys must keep their input order, so their original positions have to
      // rise.
      ASSERT_LT(list.Objects(i - 1), list.Objects(i)) << "line " << i;
    }
    // No position may come twice; as the count is right, this also proves that none is missing.
    ASSERT_FALSE(seen[list.Objects(i)]);
    seen[list.Objects(i)] = true;
    previous_key = key;
  }
}

}  // namespace
}  // namespace handover

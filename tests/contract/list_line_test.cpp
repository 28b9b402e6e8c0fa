/*
 * Checks the lines of a list, both reading and writing, and the decoding of a whole list before it
 * is split into lines. A line is a name, the first equals sign and a value, and the name 0 alone
 * marks a file entry. One table drives the three line readers, and a round trip ties them to the
 * two writers. A second table drives DecodeMarkedList, which takes off a leading UTF-8 mark and
 * thereby decides how the bytes are to be read.
 */
#include "contract/list_line.h"

#include <gtest/gtest.h>

#include <string>

namespace handover {
namespace {

struct LineCase {
  const char* name;
  std::string line;
  std::string name_part;
  std::string value_part;
  // True only if the name is exactly 0, so 00 and 0 with a blank behind it do not count.
  bool file_entry;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class ListLineTest : public ::testing::TestWithParam<LineCase> {};

// The three readers work on the same line independently, so one row pins how they agree on it.
TEST_P(ListLineTest, SplitsAtTheFirstEquals) {
  const LineCase& c = GetParam();
  EXPECT_EQ(NamePart(c.line), c.name_part);
  EXPECT_EQ(ValuePart(c.line), c.value_part);
  EXPECT_EQ(IsFileEntry(c.line), c.file_entry);
}

// Without an equals sign the name is empty and the value starts after the first character: 0C:\a
// gives C:\a. That character is dropped whole if it is well-formed UTF-8, two bytes for D0 9F, but
// a lone D0 costs just one byte. The last row shows that the line readers do not skip a mark: with
// it in front the name is no longer 0, so decoding has to come first.
INSTANTIATE_TEST_SUITE_P(
    Table, ListLineTest,
    ::testing::Values(
        LineCase{"FileEntry", "0=C:\\App\\App.exe", "0", "C:\\App\\App.exe", true},
        LineCase{"DirectoryEntry", "1=C:\\App\\plugins", "1", "C:\\App\\plugins", false},
        LineCase{"LaterEqualsBelongToTheValue", "0=C:\\a=b=c", "0", "C:\\a=b=c", true},
        LineCase{"EmptyValue", "0=", "0", "", true}, LineCase{"Empty", "", "", "", false},
        LineCase{"OnlyEquals", "=", "", "", false},
        LineCase{"EmptyName", "=C:\\a", "", "C:\\a", false},
        LineCase{"ZeroWithBlankIsNoFileEntry", "0 =C:\\a", "0 ", "C:\\a", false},
        LineCase{"LeadingZeroIsNoFileEntry", "00=C:\\a", "00", "C:\\a", false},
        LineCase{"NoEqualsDropsFirstByte", "0C:\\a", "", "C:\\a", false},
        LineCase{"NoEqualsDropsFirstCharacter", "\xD0\x9F:\\x", "", ":\\x", false},
        LineCase{"NoEqualsIllFormedDropsOneByte", "\xD0:\\x", "", ":\\x", false},
        LineCase{"OneCharacterNoEquals", "\xE8\xA1\xA8", "", "", false},
        LineCase{"MarkBytesAreName",
                 "\xEF\xBB\xBF"
                 "0=a",
                 "\xEF\xBB\xBF"
                 "0",
                 "a", false}),
    [](const auto& info) { return std::string(info.param.name); });

// What the client library writes, handover reads as the entry meant.
TEST(ListLineTest, WrittenEntriesReadBack) {
  // The first path has an equals sign of its own, which must stay in the value, and the empty path
  // must survive as an empty value.
  for (const std::string path : {"C:\\App\\a=b.dll", "/opt/\xE8\xA1\xA8", ""}) {
    const std::string file_line = FileEntryLine(path);
    EXPECT_EQ(file_line, "0=" + path);
    EXPECT_TRUE(IsFileEntry(file_line));
    EXPECT_EQ(ValuePart(file_line), path);
    // Directory numbers start at 1, because the name 0 would turn the line into a file entry. 10
    // checks that a zero elsewhere in the number does no harm.
    for (std::size_t number : {1u, 9u, 10u, 4711u}) {
      const std::string directory_line = DirectoryEntryLine(number, path);
      EXPECT_EQ(directory_line, std::to_string(number) + "=" + path);
      EXPECT_FALSE(IsFileEntry(directory_line));
      EXPECT_EQ(NamePart(directory_line), std::to_string(number));
      EXPECT_EQ(ValuePart(directory_line), path);
    }
  }
}

// The decoder gives two results, the encoding it returns and the text it leaves in the string, and
// a row states both.
struct DecodeCase {
  const char* name;
  std::string bytes;
  ListEncoding encoding;
  std::string text;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class DecodeMarkedListTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeMarkedListTest, TakesTheMarkOffAndMendsUtf8) {
  const DecodeCase& c = GetParam();
  // The decoder changes the string in place, and the parameter is const, so it works on a copy.
  std::string bytes = c.bytes;
  EXPECT_EQ(DecodeMarkedList(&bytes), c.encoding);
  EXPECT_EQ(bytes, c.text);
}

// With the mark, each ill-formed part becomes U+FFFD: FF, C0 and AF give three of them. Without
// it, the bytes are kept as they are and reported as kAnsi, even if they are no UTF-8. A NUL ends
// the text in both cases, so those rows pass their length explicitly. The literals are split after
// BF because the 0 that follows would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeMarkedListTest,
    ::testing::Values(
        DecodeCase{"Empty", "", ListEncoding::kAnsi, ""},
        DecodeCase{"OnlyTheMark", "\xEF\xBB\xBF", ListEncoding::kUtf8, ""},
        DecodeCase{"MarkedWellFormed",
                   "\xEF\xBB\xBF"
                   "0=caf\xC3\xA9",
                   ListEncoding::kUtf8, "0=caf\xC3\xA9"},
        DecodeCase{"MarkedIllFormedMended",
                   "\xEF\xBB\xBF"
                   "0=a\xFF\xC0\xAF",
                   ListEncoding::kUtf8, "0=a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        DecodeCase{"UnmarkedLeftAsItIs", "0=caf\xE9\xFF", ListEncoding::kAnsi, "0=caf\xE9\xFF"},
        DecodeCase{"HalfAMarkIsText",
                   "\xEF\xBB"
                   "0=a",
                   ListEncoding::kAnsi,
                   "\xEF\xBB"
                   "0=a"},
        DecodeCase{"MarkNotAtTheStartIsText", " \xEF\xBB\xBF", ListEncoding::kAnsi,
                   " \xEF\xBB\xBF"},
        DecodeCase{"NulEndsMarkedText",
                   std::string("\xEF\xBB\xBF"
                               "0=a\0\xFF",
                               7),
                   ListEncoding::kUtf8, "0=a"},
        DecodeCase{"NulEndsUnmarkedText", std::string("0=a\0b", 5), ListEncoding::kAnsi, "0=a"},
        DecodeCase{"NulRightAfterTheMark",
                   std::string("\xEF\xBB\xBF\0"
                               "0=a",
                               7),
                   ListEncoding::kUtf8, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace handover

#include "contract/directory_part.h"

#include <gtest/gtest.h>

namespace handover {
namespace {

struct DirectoryCase {
  const char* name;
  std::string path;
  const char* separators;
  std::string directory;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const DirectoryCase& c, std::ostream* out) { *out << c.name; }

class DirectoryPartTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(DirectoryPartTest, CutsAfterTheLastSeparator) {
  const DirectoryCase& c = GetParam();
  EXPECT_EQ(DirectoryPartOf(c.path, c.separators), c.directory);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DirectoryPartTest,
    ::testing::Values(
        DirectoryCase{"Plain", "C:\\App\\handover.exe", "\\:", "C:\\App\\"},
        DirectoryCase{"DriveRoot", "C:\\handover.exe", "\\:", "C:\\"},
        DirectoryCase{"DriveRelative", "C:handover.exe", "\\:", "C:\\"},
        DirectoryCase{"NoSeparator", "handover.exe", "\\:", "\\"},
        DirectoryCase{"Empty", "", "\\:", "\\"},
        DirectoryCase{"Unc", "\\\\srv\\share\\a b\\h.exe", "\\:", "\\\\srv\\share\\a b\\"},
        DirectoryCase{"ColonAfterBackslash", "C:\\a\\b:c", "\\:", "C:\\a\\b:\\"},
        // 表 (code page 932: 0x95 0x5C) in UTF-8 holds no 0x5C byte.
        DirectoryCase{"Utf8NameEndingLikeASeparator",
                      "C:\\\xE6\x9B\xB4\xE8\xA1\xA8\\h\xE8\xA1\xA8.exe",
                      "\\:", "C:\\\xE6\x9B\xB4\xE8\xA1\xA8\\"},
        DirectoryCase{"Cyrillic", "C:\\\xD0\x9F\xD1\x80\\handover.exe",
                      "\\:", "C:\\\xD0\x9F\xD1\x80\\"},
        DirectoryCase{"Posix", "/opt/app/handover", "/", "/opt/app/"},
        DirectoryCase{"PosixRoot", "/handover", "/", "/"},
        DirectoryCase{"PosixBackslashIsAName", "/opt/a\\b/handover", "/", "/opt/a\\b/"}),
    [](const auto& info) { return std::string(info.param.name); });

// The cut alone, with nothing appended: 0 tells a path without a directory.
TEST(DirectoryPartTest, LengthEndsAtTheLastSeparator) {
  EXPECT_EQ(DirectoryPartLength("C:\\App\\handover.exe", "\\:/"), 7u);
  EXPECT_EQ(DirectoryPartLength("C:\\App/sub/a.dll", "\\:/"), 11u);
  EXPECT_EQ(DirectoryPartLength("C:handover.exe", "\\:"), 2u);
  EXPECT_EQ(DirectoryPartLength("handover.exe", "\\:"), 0u);
  EXPECT_EQ(DirectoryPartLength("", "/"), 0u);
  EXPECT_EQ(DirectoryPartLength("/opt/app/", "/"), 9u);
  // A NUL is no separator, though strchr finds one at the end of every set.
  EXPECT_EQ(DirectoryPartLength(std::string("/a\0b", 4), "/"), 1u);
}

}  // namespace
}  // namespace handover

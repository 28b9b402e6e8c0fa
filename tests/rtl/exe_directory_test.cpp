/*
 * Runs ExecutableDirectoryOf over a table of paths and compares the whole returned string. The
 * separators come with each case, so Windows and POSIX rules are both checked on whatever platform
 * runs the test. The expected directory ends in a separator in every row, so a file name can be
 * appended to it directly.
 */
#include "rtl/exe_directory.h"

#include <gtest/gtest.h>

namespace handover {
namespace {

struct DirectoryCase {
  const char* name;
  std::string path;
  // Each character is a separator of its own. The first one is also appended when the cut leaves
  // no such ending: "C:handover.exe" is cut to "C:" and becomes "C:\".
  const char* separators;
  std::string directory;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const DirectoryCase& c, std::ostream* out) { *out << c.name; }

class ExecutableDirectoryTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(ExecutableDirectoryTest, CutsAfterTheLastSeparator) {
  const DirectoryCase& c = GetParam();
  EXPECT_EQ(ExecutableDirectoryOf(c.path, c.separators), c.directory);
}

// Without a separator, or with an empty path, the result is the first separator alone and not an
// empty string.
INSTANTIATE_TEST_SUITE_P(
    Table, ExecutableDirectoryTest,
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

}  // namespace
}  // namespace handover

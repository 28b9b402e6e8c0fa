#include "rtl/exe_directory.h"

#include <gtest/gtest.h>

#include "os/test/test_backend.h"

namespace handover {
namespace {

bool NoLeadBytes(unsigned char) { return false; }

struct DirectoryCase {
  const char* name;
  std::string path;
  const char* separators;
  LeadBytePredicate is_lead_byte;
  std::string directory;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const DirectoryCase& c, std::ostream* out) { *out << c.name; }

class ExecutableDirectoryTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(ExecutableDirectoryTest, CutsAfterTheLastSeparator) {
  const DirectoryCase& c = GetParam();
  EXPECT_EQ(ExecutableDirectoryOf(c.path, c.separators, c.is_lead_byte), c.directory);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExecutableDirectoryTest,
    ::testing::Values(
        DirectoryCase{"Plain", "C:\\App\\handover.exe", "\\:", NoLeadBytes, "C:\\App\\"},
        DirectoryCase{"DriveRoot", "C:\\handover.exe", "\\:", NoLeadBytes, "C:\\"},
        DirectoryCase{"DriveRelative", "C:handover.exe", "\\:", NoLeadBytes, "C:\\"},
        DirectoryCase{"NoSeparator", "handover.exe", "\\:", NoLeadBytes, "\\"},
        DirectoryCase{"Empty", "", "\\:", NoLeadBytes, "\\"},
        DirectoryCase{"Unc", "\\\\srv\\share\\a b\\h.exe", "\\:", NoLeadBytes,
                      "\\\\srv\\share\\a b\\"},
        DirectoryCase{"ColonAfterBackslash", "C:\\a\\b:c", "\\:", NoLeadBytes, "C:\\a\\b:\\"},
        // 0x95 0x5C is one character; its second byte is no separator.
        DirectoryCase{"TrailByteIsNoSeparator", "C:\\App\\\x95\x5C\\handover.exe",
                      "\\:", handover::fake::IsCodePage932LeadByte, "C:\\App\\\x95\x5C\\"},
        DirectoryCase{"TrailByteInLastName", "C:\\\x95\x5Chandover.exe",
                      "\\:", handover::fake::IsCodePage932LeadByte, "C:\\"},
        DirectoryCase{"SameBytesWithoutTheRule", "C:\\App\\\x95\x5Chandover.exe",
                      "\\:", NoLeadBytes, "C:\\App\\\x95\x5C"},
        DirectoryCase{"LeadByteAtTheEnd", "C:\\App\\\x95",
                      "\\:", handover::fake::IsCodePage932LeadByte, "C:\\App\\"},
        DirectoryCase{"Posix", "/opt/app/handover", "/", NoLeadBytes, "/opt/app/"},
        DirectoryCase{"PosixRoot", "/handover", "/", NoLeadBytes, "/"},
        DirectoryCase{"PosixBackslashIsAName", "/opt/a\\b/handover", "/", NoLeadBytes,
                      "/opt/a\\b/"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace handover

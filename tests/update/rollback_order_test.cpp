// What a directory entry's name part does to a roll-back: the lines are
// handled in sorted order, so a directory whose line sorts before the file
// entries gets its turn while a staged file of the update is still in it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "contract/file_names.h"
#include "os/os.h"
#include "support/temp_dir.h"
#include "update/update_transaction.h"

namespace handover {
namespace {

namespace fs = std::filesystem;
using testutil::ScopedTempDir;
using testutil::WriteBytes;

struct Case {
  const char* name_part;
  bool safe;  // sorts after "0" everywhere
};

const Case kCases[] = {
    {"1", true},
    {"2", true},
    {"9", true},
    {"a", true},
    {"Z", true},
    // Before "0" in the Windows sort order; elsewhere it depends on the
    // locale, so these are checked only where they sort first.
    {"", false},
    {"-", false},
    {"!", false},
};

TEST(DirectoryNamePartTest, OnlyNamePartsSortingAfterZeroLetTheirDirectoryGo) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("name part \"") + c.name_part + "\"");
    ScopedTempDir dir;
    const std::string created = dir.Join("new");
    const std::string target = dir.Join("new/extra.dll");
    fs::create_directory(testutil::PathOf(created));
    WriteBytes(StagedFileName(target), "new extra");
    const std::string directory_line = std::string(c.name_part) + "=" + created;
    const std::string file_line = "0=" + target;
    WriteBytes(dir.Join("~finished.file"), directory_line + "\r\n" + file_line + "\r\n");
    const bool sorts_first = CompareTextLines(directory_line, file_line) < 0;
    if (c.safe) {
      ASSERT_FALSE(sorts_first);
    } else if (!sorts_first) {
      std::printf("\"%s\" sorts after \"0\" here: not checked\n", c.name_part);
      continue;
    }

    RollbackFromListFile(dir.Join("~finished.file"));
    EXPECT_FALSE(fs::exists(testutil::PathOf(StagedFileName(target))));
    // Removed once the staged file is gone; tried, and left, before that.
    EXPECT_EQ(fs::exists(testutil::PathOf(created)), sorts_first);
  }
}

}  // namespace
}  // namespace handover

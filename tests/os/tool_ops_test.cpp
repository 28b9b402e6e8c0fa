// The seam's operations for the publishing tool, on the real file system
// (natively and under Wine): a folder's entries with their kinds, the key
// file that only its owner may read, never written through a link.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "os/os.h"
#include "support/temp_dir.h"

namespace handover {
namespace {

namespace fs = std::filesystem;
using testutil::ScopedTempDir;

// Makes a symbolic link, or says why the system cannot.
bool MakeLink(const std::string& target, const std::string& link, bool directory) {
  std::error_code error;
  if (directory) {
    fs::create_directory_symlink(testutil::PathOf(target), testutil::PathOf(link), error);
  } else {
    fs::create_symlink(testutil::PathOf(target), testutil::PathOf(link), error);
  }
  return !error;
}

DirectoryEntry::Kind KindOf(const std::vector<DirectoryEntry>& entries, const std::string& name) {
  for (const DirectoryEntry& entry : entries) {
    if (entry.name == name) return entry.kind;
  }
  ADD_FAILURE() << name << " not listed";
  return DirectoryEntry::Kind::kOther;
}

TEST(ToolOps, ListDirectoryGivesEachEntryItsKind) {
  ScopedTempDir dir;
  testutil::WriteBytes(dir.Join("file.txt"), "x");
  testutil::WriteBytes(dir.Join("caf\xC3\xA9.txt"), "");
  fs::create_directory(testutil::PathOf(dir.Join("sub")));
  testutil::WriteBytes(dir.Join("sub/inner"), "y");
  const bool links = MakeLink(dir.Join("file.txt"), dir.Join("to_file"), false) &&
                     MakeLink(dir.Join("sub"), dir.Join("to_sub"), true);

  std::vector<DirectoryEntry> entries;
  int error = 0;
  ASSERT_TRUE(ListDirectory(dir.Join(""), &entries, &error)) << error;
  EXPECT_EQ(entries.size(), links ? 5u : 3u);
  EXPECT_EQ(KindOf(entries, "file.txt"), DirectoryEntry::Kind::kFile);
  EXPECT_EQ(KindOf(entries, "caf\xC3\xA9.txt"), DirectoryEntry::Kind::kFile);
  EXPECT_EQ(KindOf(entries, "sub"), DirectoryEntry::Kind::kDirectory);
  if (links) {
    // A link to a file or a folder is a link, never what it leads to.
    EXPECT_EQ(KindOf(entries, "to_file"), DirectoryEntry::Kind::kLink);
    EXPECT_EQ(KindOf(entries, "to_sub"), DirectoryEntry::Kind::kLink);
  }
  // Without the separator at the end, and an empty folder.
  ASSERT_TRUE(ListDirectory(dir.Join("sub"), &entries, &error));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "inner");
  fs::create_directory(testutil::PathOf(dir.Join("empty")));
  ASSERT_TRUE(ListDirectory(dir.Join("empty"), &entries, &error));
  EXPECT_TRUE(entries.empty());

  for (const char* missing : {"none", "file.txt"}) {
    error = 0;
    EXPECT_FALSE(ListDirectory(dir.Join(missing), &entries, &error)) << missing;
    EXPECT_NE(error, 0) << missing;
    EXPECT_TRUE(entries.empty());
  }
}

TEST(ToolOps, AnOwnerOnlyFileIsNewAndTheOwnersAlone) {
  ScopedTempDir dir;
  const std::string path = dir.Join("signing.key");
  int error = 0;
  ASSERT_TRUE(CreateOwnerOnlyFile(path, "secret\n", &error)) << error;
  EXPECT_EQ(testutil::ReadBytes(path), "secret\n");
  EXPECT_TRUE(IsOwnerOnlyFile(path));
#ifndef _WIN32
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
#endif

  // Never over an existing file, which stays as it was.
  error = 0;
  EXPECT_FALSE(CreateOwnerOnlyFile(path, "other\n", &error));
  EXPECT_NE(error, 0);
  EXPECT_EQ(testutil::ReadBytes(path), "secret\n");

  // Never through a link, even one that leads nowhere yet.
  if (MakeLink(dir.Join("elsewhere.key"), dir.Join("link.key"), false)) {
    EXPECT_FALSE(CreateOwnerOnlyFile(dir.Join("link.key"), "secret\n", &error));
    EXPECT_FALSE(fs::exists(testutil::PathOf(dir.Join("elsewhere.key"))));
  }
  // A folder that is not there.
  EXPECT_FALSE(CreateOwnerOnlyFile(dir.Join("none/signing.key"), "x", &error));
  EXPECT_FALSE(IsOwnerOnlyFile(dir.Join("none/signing.key")));
  EXPECT_FALSE(IsOwnerOnlyFile(dir.Join("")));
}

// A file made as any other, readable as its folder lets others read it.
TEST(ToolOps, AFileOfTheUsualKindIsNotOwnerOnly) {
  ScopedTempDir dir;
  const std::string path = dir.Join("plain.key");
  int error = 0;
  ASSERT_EQ(CreateAndWriteFile(path, "secret\n", &error), WriteResult::kOk);
#ifndef _WIN32
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
#endif
  EXPECT_FALSE(IsOwnerOnlyFile(path));
}

#ifndef _WIN32
TEST(ToolOps, AFileOthersMayReadIsNotOwnerOnly) {
  ScopedTempDir dir;
  const std::string path = dir.Join("shared.key");
  int error = 0;
  ASSERT_TRUE(CreateOwnerOnlyFile(path, "secret\n", &error));
  for (fs::perms others : {fs::perms::group_read, fs::perms::others_read, fs::perms::group_write}) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | others);
    EXPECT_FALSE(IsOwnerOnlyFile(path));
  }
}
#endif

}  // namespace
}  // namespace handover

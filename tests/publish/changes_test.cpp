// What a release changes against the one before, as a client sees it.
#include "publish/changes.h"

#include <gtest/gtest.h>

#include <string>

#include "release/manifest.h"

namespace handover::publish {
namespace {

release::ReleaseFile File(const char* path, std::uint64_t size, char hash) {
  return release::ReleaseFile{path, size, std::string(32, hash)};
}

TEST(PublishChanges, AddedChangedRemovedAndTheBytesToFetch) {
  release::Manifest before, after;
  before.version = "1";
  before.files = {File("app.exe", 100, 'a'), File("Data/old.txt", 5, 'b'), File("help.txt", 7, 'c'),
                  File("same.txt", 9, 'd')};
  after.files = {File("app.exe", 120, 'e'), File("data/OLD.txt", 5, 'b'), File("help.txt", 7, 'f'),
                 File("new.txt", 3, 'g'), File("same.txt", 9, 'd')};
  const ReleaseChanges changes = CompareReleases(&before, after);
  ASSERT_EQ(changes.added.size(), 2u);
  // A path that only changed case is a new path, but no removal: the client
  // compares the names as Windows does.
  EXPECT_EQ(changes.added[0].path, "data/OLD.txt");
  EXPECT_EQ(changes.added[1].path, "new.txt");
  ASSERT_EQ(changes.changed.size(), 2u);  // another size, another hash of the same size
  EXPECT_EQ(changes.changed[0].path, "app.exe");
  EXPECT_EQ(changes.changed[1].path, "help.txt");
  EXPECT_TRUE(changes.removed.empty());
  EXPECT_EQ(changes.unchanged, 1u);
  EXPECT_EQ(changes.bytes_to_fetch, 120u + 5 + 7 + 3);

  after.files = {File("app.exe", 100, 'a')};
  const ReleaseChanges fewer = CompareReleases(&before, after);
  EXPECT_EQ(fewer.removed, (std::vector<std::string>{"Data/old.txt", "help.txt", "same.txt"}));
  EXPECT_EQ(fewer.bytes_to_fetch, 0u);
  const std::string text = ChangesText(fewer, &before);
  EXPECT_NE(text.find("  removed  help.txt\n"), std::string::npos) << text;
  EXPECT_NE(
      text.find("0 files added, 0 changed, 3 removed, 1 unchanged; an update from 1 fetches 0 "
                "bytes in 0 files"),
      std::string::npos)
      << text;
}

TEST(PublishChanges, TheFirstReleaseAddsEveryFile) {
  release::Manifest first;
  first.files = {File("a", 1, 'a'), File("b", 2000, 'b')};
  const ReleaseChanges changes = CompareReleases(nullptr, first);
  EXPECT_EQ(changes.added.size(), 2u);
  EXPECT_EQ(changes.bytes_to_fetch, 2001u);
  EXPECT_NE(ChangesText(changes, nullptr).find("2,001 bytes in 2 files"), std::string::npos);
}

}  // namespace
}  // namespace handover::publish

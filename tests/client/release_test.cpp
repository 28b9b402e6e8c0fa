// Signed releases: each attack refused with its own status and nothing
// touched; a good release staged by what changed, handed over and kept as
// the installed one; a tampered file never left staged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/client_fixture.h"
#include "handover/client.h"
#include "os/os.h"
#include "release/feed.h"
#include "release/manifest.h"
#include "release/rollout.h"
#include "support/signing.h"
#include "support/temp_dir.h"

namespace handover {
namespace {

namespace fs = std::filesystem;
using release::Manifest;
using release::ReleaseFile;
using testutil::AppFixture;
using testutil::ReleaseOf;
using testutil::Sha256;
using testutil::SignatureFile;
using testutil::Tree;
using Key = testutil::SigningKey;

// A feed as the publishing tool writes it.
class Feed {
 public:
  const std::string& Dir() const { return dir_; }
  void Publish(const Key& key, const Manifest& m, const Tree& tree) {
    for (const auto& [path, content] : tree) {
      if (content == "<dir>") continue;
      fs::create_directories(dir_ + "objects");
      testutil::WriteBytes(dir_ + release::FeedObjectName(Sha256(content)), content);
    }
    const std::string text = release::ManifestText(m);
    ASSERT_FALSE(text.empty());
    PublishText(key, text, m.channel);
  }
  void PublishText(const Key& key, const std::string& text, const std::string& channel = "stable") {
    testutil::WriteBytes(ManifestPath(channel), text);
    testutil::WriteBytes(ManifestPath(channel) + ".sig", SignatureFile(key, text));
  }
  std::string ManifestPath(const std::string& channel = "stable") const {
    return dir_ + release::FeedManifestName(channel);
  }
  std::string ObjectPath(const std::string& content) const {
    return dir_ + release::FeedObjectName(Sha256(content));
  }

 private:
  testutil::ScopedTempDir temp_;
  std::string dir_ = temp_.Join("");
};

// Writes a kept manifest of the library's (installed or trusted).
void Keep(const AppFixture& f, const Key& key, const char* name, const Manifest& m) {
  const std::string text = release::ManifestText(m);
  testutil::WriteBytes(f.Path(name), text);
  testutil::WriteBytes(f.Path(name) + ".sig", SignatureFile(key, text));
}

Tree Files(Tree tree) {
  for (auto it = tree.begin(); it != tree.end();) {
    it = it->second == "<dir>" ? tree.erase(it) : std::next(it);
  }
  return tree;
}

handover_status Open(const AppFixture& f, const Feed& feed, const Key& key,
                     handover_release** release, const char* running = "1") {
  return handover_open_release(f.AppDir().c_str(), feed.Dir().c_str(), "com.example.app", "stable",
                               running, key.Bytes(), release);
}

struct Attack {
  const char* name;
  handover_status status;
  int newer;  // for OK: whether there is anything to do
};

void PrintTo(const Attack& a, std::ostream* os) { *os << a.name; }

const Attack kAttacks[] = {
    {"GoodRelease", HANDOVER_OK, 1},
    {"SameVersion", HANDOVER_OK, 0},
    {"ChangedManifest", HANDOVER_ERROR_SIGNATURE, 0},
    {"AnotherKey", HANDOVER_ERROR_SIGNATURE, 0},
    {"NoSignature", HANDOVER_ERROR_SIGNATURE, 0},
    {"SignedGarbage", HANDOVER_ERROR_RELEASE_FORMAT, 0},
    {"AnotherApplication", HANDOVER_ERROR_OTHER_RELEASE, 0},
    {"AnotherChannel", HANDOVER_ERROR_OTHER_RELEASE, 0},
    {"OlderThanInstalled", HANDOVER_ERROR_ROLLBACK, 0},
    {"OlderThanAcceptedBefore", HANDOVER_ERROR_ROLLBACK, 0},
    {"OlderThanRunningWithTheStateDeleted", HANDOVER_ERROR_ROLLBACK, 0},
    {"OlderThanRunningWithTheStateChanged", HANDOVER_ERROR_ROLLBACK, 0},
    {"OlderThanRunningWithTheTrustedStateDeleted", HANDOVER_ERROR_ROLLBACK, 0},
    {"OlderThanRunningWithTheTrustedStateChanged", HANDOVER_ERROR_ROLLBACK, 0},
    {"OlderThanRunningWithAnAttackersState", HANDOVER_ERROR_ROLLBACK, 0},
    {"Expired", HANDOVER_ERROR_EXPIRED, 0},
    {"NoFeed", HANDOVER_ERROR_IO, 0},
    {"EndlessManifest", HANDOVER_ERROR_IO, 0},
};

class ReleaseAttack : public ::testing::TestWithParam<Attack> {};

// Version 3 is installed (and runs) unless the row says otherwise; each
// attack is refused with its own status and changes no file.
TEST_P(ReleaseAttack, IsRefusedWithItsOwnStatus) {
  const Attack& a = GetParam();
  const std::string name = a.name;
  AppFixture f;
  Key key, other;
  Feed feed;
  const Tree old_files = Files(AppFixture::OldTree());
  Keep(f, key, "~handover.release", ReleaseOf("3", old_files));
  const char* running = "3";
  Manifest m = ReleaseOf("4", Files(AppFixture::NewTree()));
  if (name == "SameVersion") m.version = "3";
  if (name == "AnotherApplication") m.app = "com.example.other";
  if (name == "OlderThanInstalled") m.version = "2.9";
  if (name == "OlderThanAcceptedBefore") Keep(f, key, "~handover.trusted", ReleaseOf("5", {}));
  if (name.rfind("OlderThanRunning", 0) == 0) {
    running = "4";
    Keep(f, key, "~handover.release", ReleaseOf("9", old_files));
    m.version = "3.5";
  }
  if (name == "OlderThanRunningWithTheStateDeleted") {
    fs::remove(f.Path("~handover.release"));
  }
  if (name == "OlderThanRunningWithTheStateChanged") {
    testutil::WriteBytes(f.Path("~handover.release"), "handover-release 1\nchanged\n");
  }
  if (name.find("TrustedState") != std::string::npos) {
    Keep(f, key, "~handover.release", ReleaseOf("3", old_files));
    Keep(f, key, "~handover.trusted", ReleaseOf("9", {}));
  }
  if (name == "OlderThanRunningWithTheTrustedStateDeleted") {
    fs::remove(f.Path("~handover.trusted"));
    fs::remove(f.Path("~handover.trusted.sig"));
  }
  if (name == "OlderThanRunningWithTheTrustedStateChanged") {
    std::string text = *testutil::ReadBytes(f.Path("~handover.trusted"));
    text.replace(text.find("version 9"), 9, "version 1");
    testutil::WriteBytes(f.Path("~handover.trusted"), text);
  }
  // State of the attacker's own, signed by the attacker's key, that says
  // version 1 is installed and accepted: it counts as none.
  if (name == "OlderThanRunningWithAnAttackersState") {
    Keep(f, other, "~handover.release", ReleaseOf("1", old_files));
    Keep(f, other, "~handover.trusted", ReleaseOf("1", {}));
  }
  if (name == "Expired") m.expires = CurrentUnixTime() - 1;
  if (name != "NoFeed") feed.Publish(name == "AnotherKey" ? other : key, m, AppFixture::NewTree());
  if (name == "AnotherChannel") {
    m.channel = "beta";
    feed.PublishText(key, release::ManifestText(m), "stable");
  }
  if (name == "ChangedManifest") {
    std::string text = *testutil::ReadBytes(feed.ManifestPath());
    text.replace(text.find("version 4"), 9, "version 8");
    testutil::WriteBytes(feed.ManifestPath(), text);
  }
  if (name == "NoSignature") fs::remove(feed.ManifestPath() + ".sig");
  if (name == "SignedGarbage") feed.PublishText(key, "handover-release 1\nversion 4\nend\n");
  // Never read beyond the most a manifest may take.
  if (name == "EndlessManifest") {
    feed.PublishText(key, std::string(release::kMostManifestBytes + 1, 'x'));
  }

  const Tree before = f.Snapshot();
  handover_release* release = reinterpret_cast<handover_release*>(1);
  EXPECT_EQ(Open(f, feed, key, &release, running), a.status);
  if (a.status == HANDOVER_OK) {
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(handover_release_is_newer(release), a.newer);
    EXPECT_EQ(handover_release_version(release), m.version);
    handover_close_release(release);
  } else {
    EXPECT_EQ(release, nullptr);
    EXPECT_EQ(f.Snapshot(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Client, ReleaseAttack, ::testing::ValuesIn(kAttacks),
                         [](const auto& info) { return std::string(info.param.name); });

struct Told {
  std::vector<std::string> files;
  std::vector<std::uint64_t> done;
  std::uint64_t total = 0;
  std::size_t cancel_at = 0;  // 0: never
};

int Record(void* context, const char* file, handover_uint64 done, handover_uint64 total) {
  Told* told = static_cast<Told*>(context);
  if (told->files.empty() || told->files.back() != file) told->files.push_back(file);
  told->done.push_back(done);
  told->total = total;
  return told->cancel_at != 0 && told->files.size() >= told->cancel_at ? 1 : 0;
}

handover_outcome HandOver(AppFixture* f, handover_update* update) {
  EXPECT_EQ(handover_commit(update, f->HelperSource().c_str(), "App.exe", 0),
            HANDOVER_ERROR_TIMEOUT);
  handover_abort(update);
  f->RunHelper();
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  EXPECT_EQ(f->FinishAndConfirm(&outcome), HANDOVER_OK);
  return outcome;
}

// Version 1 installed with its manifest: version 2 copies just the files
// that changed, removes the one it lacks, and is the installed one once
// applied.
TEST(Release, StagesWhatChangedAndBecomesTheInstalledOne) {
  AppFixture f;
  Key key;
  Feed feed;
  Keep(f, key, "~handover.release", ReleaseOf("1", Files(AppFixture::OldTree())));
  const Manifest v2 = ReleaseOf("2", Files(AppFixture::NewTree()));
  feed.Publish(key, v2, AppFixture::NewTree());
  handover_release* release = nullptr;
  ASSERT_EQ(Open(f, feed, key, &release), HANDOVER_OK);
  ASSERT_EQ(handover_release_is_newer(release), 1);
  EXPECT_STREQ(handover_release_notes(release), "notes of 2");
  // App.exe, data.txt, lib/core.dll and plugins/extra/new.dat; keep.txt is
  // the same.
  EXPECT_EQ(handover_release_bytes(release), 7u + 8u + 8u + 5u);

  handover_update* update = nullptr;
  ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
  Told told;
  ASSERT_EQ(handover_stage_release(update, release, Record, &told), HANDOVER_OK);
  EXPECT_EQ(told.files, (std::vector<std::string>{"App.exe", "data.txt", "lib/core.dll",
                                                  "plugins/extra/new.dat"}));
  EXPECT_EQ(told.total, 28u);
  EXPECT_EQ(told.done.back(), 28u);
  EXPECT_FALSE(fs::exists(f.Path("keep.txt.~up")));
  EXPECT_EQ(HandOver(&f, update), HANDOVER_APPLIED);
  Tree expected = AppFixture::NewTree();
  const Tree after = f.UserFiles();
  EXPECT_EQ(after.count("old-v1-only.txt"), 0u);
  for (const auto& [path, content] : expected) EXPECT_EQ(after.at(path), content) << path;
  EXPECT_EQ(*testutil::ReadBytes(f.Path("~handover.release")), release::ManifestText(v2));
  handover_close_release(release);

  // Installed now: nothing to do, and an older one is a rollback.
  ASSERT_EQ(Open(f, feed, key, &release), HANDOVER_OK);
  EXPECT_EQ(handover_release_is_newer(release), 0);
  EXPECT_EQ(handover_release_bytes(release), 0u);
  handover_close_release(release);
  feed.Publish(key, ReleaseOf("1.5", Files(AppFixture::OldTree())), AppFixture::OldTree());
  EXPECT_EQ(Open(f, feed, key, &release), HANDOVER_ERROR_ROLLBACK);
}

// An application that had no manifest: compared file by file, nothing
// removed.
TEST(Release, FirstUpdateComparesFileByFile) {
  AppFixture f;
  Key key;
  Feed feed;
  feed.Publish(key, ReleaseOf("2", Files(AppFixture::NewTree())), AppFixture::NewTree());
  handover_release* release = nullptr;
  ASSERT_EQ(Open(f, feed, key, &release), HANDOVER_OK);
  EXPECT_EQ(handover_release_bytes(release), 28u);
  handover_update* update = nullptr;
  ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
  ASSERT_EQ(handover_stage_release(update, release, nullptr, nullptr), HANDOVER_OK);
  handover_close_release(release);
  EXPECT_EQ(HandOver(&f, update), HANDOVER_APPLIED);
  EXPECT_EQ(f.UserFiles().at("old-v1-only.txt"), "v1 only");
  EXPECT_EQ(f.UserFiles().at("App.exe"), "app-new");
}

// A file of the feed that is not the manifest's is never left staged (its
// staged file goes at once), and a cancel stops at once; abort takes out
// what was staged before and leaves version 1 as it was.
TEST(Release, TamperedFileOrCancelLeavesNothingStaged) {
  struct Case {
    const char* what;
    const char* object;  // the content whose object is changed
    std::string replacement;
    std::size_t cancel_at;
    handover_status status;
  };
  const Case cases[] = {
      {"changed", "core-new", "core-bad", 0, HANDOVER_ERROR_FILE_MISMATCH},
      {"cut short", "core-new", "core", 0, HANDOVER_ERROR_FILE_MISMATCH},
      {"grown", "data-new", "data-new and more", 0, HANDOVER_OK},
      {"missing", "added", "", 0, HANDOVER_ERROR_IO},
      {"cancelled", nullptr, "", 2, HANDOVER_CANCELLED},
  };
  for (const Case& c : cases) {
    AppFixture f;
    Key key;
    Feed feed;
    feed.Publish(key, ReleaseOf("2", Files(AppFixture::NewTree())), AppFixture::NewTree());
    if (c.object != nullptr) {
      if (c.replacement.empty()) {
        fs::remove(feed.ObjectPath(c.object));
      } else {
        testutil::WriteBytes(feed.ObjectPath(c.object), c.replacement);
      }
    }
    handover_release* release = nullptr;
    ASSERT_EQ(Open(f, feed, key, &release), HANDOVER_OK) << c.what;
    const Tree before = f.UserFiles();
    handover_update* update = nullptr;
    ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
    Told told;
    told.cancel_at = c.cancel_at;
    EXPECT_EQ(handover_stage_release(update, release, Record, &told), c.status) << c.what;
    handover_close_release(release);
    if (c.status == HANDOVER_OK) {
      // Only the manifest's bytes were read.
      EXPECT_EQ(*testutil::ReadBytes(f.Path("data.txt.~up")), "data-new");
    }
    if (c.status == HANDOVER_ERROR_FILE_MISMATCH) {
      EXPECT_FALSE(fs::exists(f.Path("lib/core.dll.~up"))) << c.what;
    }
    handover_abort(update);
    EXPECT_EQ(f.UserFiles(), before) << c.what;
  }
}

// A release signed by the key trusted names the next one; from then on
// only the new key signs.
TEST(Release, NextKeyIsTrustedOnceTheOldOneSignedIt) {
  AppFixture f;
  Key old_key, new_key;
  Feed feed;
  Manifest v2 = ReleaseOf("2", Files(AppFixture::OldTree()));
  v2.next_key = new_key.public_key;
  feed.Publish(old_key, v2, AppFixture::OldTree());
  handover_release* release = nullptr;
  ASSERT_EQ(Open(f, feed, old_key, &release), HANDOVER_OK);
  handover_close_release(release);

  const Manifest v3 = ReleaseOf("3", Files(AppFixture::OldTree()));
  feed.Publish(old_key, v3, AppFixture::OldTree());
  EXPECT_EQ(Open(f, feed, old_key, &release), HANDOVER_ERROR_SIGNATURE);
  feed.Publish(new_key, v3, AppFixture::OldTree());
  ASSERT_EQ(Open(f, feed, old_key, &release), HANDOVER_OK);
  EXPECT_EQ(handover_release_is_newer(release), 1);
  handover_close_release(release);

  // A changed keys file trusts nothing new: back to the application's key.
  testutil::WriteBytes(f.Path("~handover.keys"), "00 00\n");
  EXPECT_EQ(Open(f, feed, old_key, &release), HANDOVER_ERROR_SIGNATURE);

  // Nor does a line an attacker signed with a key of their own that names
  // it next: the release the attacker signs is still refused.
  Key attacker;
  Manifest forged = ReleaseOf("2", {});
  forged.next_key = attacker.public_key;
  const std::string text = release::ManifestText(forged);
  std::string signature;
  ASSERT_TRUE(SignP256(attacker.private_key, text, &signature));
  testutil::WriteBytes(f.Path("~handover.keys"),
                       release::ToHex(text) + " " + release::ToHex(signature) + "\n");
  feed.Publish(attacker, v3, AppFixture::OldTree());
  EXPECT_EQ(Open(f, feed, old_key, &release), HANDOVER_ERROR_SIGNATURE);
  EXPECT_EQ(release, nullptr);
}

// A release for a share of the installations: this one's place comes from
// the id kept in its folder, made once when a rollout first needs it; an id
// that is missing, malformed or a link is made again (never written
// through), and one that cannot be kept holds the release back. A held-back
// release is not newer, and can still be staged.
TEST(Release, RolloutReachesTheInstallationsBelowItsShare) {
  const std::string kId = "0123456789abcdef0123456789abcdef";
  const int place = release::RolloutPlace("com.example.app", kId);
  ASSERT_GE(place, 0);
  struct Case {
    const char* name;
    int rollout;
    const char* id_file;  // "<link>", "<dir>", or the content; nullptr: none
    int newer, held_back;
    bool id_made;  // the id file is a new one of the valid form
  };
  const Case cases[] = {
      {"ForEveryone", 100, nullptr, 1, 0, false},
      {"ForNoOneYet", 0, nullptr, 0, 1, false},
      {"FirstNeedMakesTheId", 50, nullptr, -1, -1, true},
      {"PlaceBelowTheShare", place + 1, "id", 1, 0, false},
      {"PlaceAtTheShare", place, "id", 0, 1, false},
      {"MalformedIdMadeAgain", 50, "0123456789ABCDEF0123456789ABCDEF\n", -1, -1, true},
      {"CutIdMadeAgain", 50, "0123\n", -1, -1, true},
      {"LinkReplaced", 50, "<link>", -1, -1, true},
      {"CannotKeepAnId", 99, "<dir>", 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppFixture f;
    Key key;
    Feed feed;
    const std::string id_path = f.Path("~handover.installation");
    testutil::ScopedTempDir elsewhere;
    const std::string outside = elsewhere.Join("outside.txt");
    testutil::WriteBytes(outside, "outside");
    if (c.id_file != nullptr) {
      const std::string what = c.id_file;
      if (what == "id") testutil::WriteBytes(id_path, kId + "\n");
      if (what == "<dir>") fs::create_directory(id_path);
      if (what == "<link>") {
        if (std::string(PathSeparators()) != "/") continue;  // Wine follows POSIX links
        fs::create_symlink(outside, id_path);
      }
      if (what[0] != '<' && what != "id") testutil::WriteBytes(id_path, what);
    }
    Manifest m = ReleaseOf("2", Files(AppFixture::NewTree()));
    m.rollout = c.rollout;
    feed.Publish(key, m, AppFixture::NewTree());
    handover_release* release = nullptr;
    ASSERT_EQ(Open(f, feed, key, &release), HANDOVER_OK);
    int newer = c.newer, held_back = c.held_back;
    if (c.id_made) {
      EXPECT_FALSE(fs::is_symlink(id_path));
      const std::string made = testutil::ReadBytes(id_path).value_or("");
      std::string bytes;
      ASSERT_EQ(made.size(), 33u);
      EXPECT_TRUE(release::FromHex(made.substr(0, 32), &bytes));
      EXPECT_EQ(made.back(), '\n');
      EXPECT_NE(made, kId + "\n");
      // The answer of the id made, and the same one on the next check.
      newer = release::InRollout(c.rollout,
                                 release::RolloutPlace("com.example.app", made.substr(0, 32)));
      held_back = 1 - newer;
      handover_release* again = nullptr;
      ASSERT_EQ(Open(f, feed, key, &again), HANDOVER_OK);
      EXPECT_EQ(handover_release_is_newer(again), newer);
      EXPECT_EQ(*testutil::ReadBytes(id_path), made);
      handover_close_release(again);
    } else if (c.id_file == nullptr) {
      EXPECT_FALSE(fs::exists(id_path));  // no rollout needs no id
    }
    EXPECT_EQ(testutil::ReadBytes(outside), "outside");
    EXPECT_EQ(handover_release_is_newer(release), newer);
    EXPECT_EQ(handover_release_is_held_back(release), held_back);
    EXPECT_EQ(handover_release_bytes(release), 28u);
    if (held_back == 1) {
      // The user asked for it: staged all the same.
      handover_update* update = nullptr;
      ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
      ASSERT_EQ(handover_stage_release(update, release, nullptr, nullptr), HANDOVER_OK);
      EXPECT_EQ(HandOver(&f, update), HANDOVER_APPLIED);
      EXPECT_EQ(f.UserFiles().at("App.exe"), "app-new");
    }
    handover_close_release(release);
  }
}

TEST(Release, RefusesBadArgumentsAndOtherFolders) {
  AppFixture f;
  Key key;
  Feed feed;
  feed.Publish(key, ReleaseOf("2", Files(AppFixture::NewTree())), AppFixture::NewTree());
  handover_release* release = nullptr;
  const char* app = f.AppDir().c_str();
  const char* dir = feed.Dir().c_str();
  EXPECT_EQ(handover_open_release(app, dir, "bad id", "stable", "1", key.Bytes(), &release),
            HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(
      handover_open_release(app, dir, "com.example.app", "stable", "v1", key.Bytes(), &release),
      HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(handover_open_release(app, "relative", "com.example.app", "stable", "1", key.Bytes(),
                                  &release),
            HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(handover_open_release(app, dir, "com.example.app", "stable", "1", nullptr, &release),
            HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(release, nullptr);
  // An update of another folder takes no release of this one.
  ASSERT_EQ(Open(f, feed, key, &release), HANDOVER_OK);
  testutil::ScopedTempDir other;
  handover_update* update = nullptr;
  ASSERT_EQ(handover_begin(other.Join("").c_str(), &update), HANDOVER_OK);
  EXPECT_EQ(handover_stage_release(update, release, nullptr, nullptr), HANDOVER_ERROR_ARGUMENT);
  handover_abort(update);
  // Nor may anyone else stage over the library's state.
  ASSERT_EQ(handover_begin(app, &update), HANDOVER_OK);
  EXPECT_EQ(handover_stage_bytes(update, f.Path("~handover.release").c_str(), "x", 1),
            HANDOVER_ERROR_ARGUMENT);
  handover_abort(update);
  handover_close_release(release);
}

}  // namespace
}  // namespace handover

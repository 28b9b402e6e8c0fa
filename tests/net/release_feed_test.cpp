// Releases from a feed on the web, against nginx and a misbehaving server
// on the loopback address: a check while nothing changed is one request
// answered 304; every misbehaviour of a server is refused with its own
// status and leaves nothing unverified staged; a cut download resumes by
// range on the next try.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "client/client_fixture.h"
#include "handover/client.h"
#include "net/net_env.h"
#include "os/os.h"
#include "os/test/fault_injection.h"
#include "release/feed.h"
#include "release/manifest.h"
#include "support/signing.h"
#include "support/temp_dir.h"

namespace handover {
namespace {

namespace fs = std::filesystem;
using release::Manifest;
using testutil::AppFixture;
using testutil::ReleaseOf;
using testutil::Servers;
using testutil::Sha256;
using testutil::Tree;
using Key = testutil::SigningKey;

// The new version's files, one of them large enough to be cut in the
// middle.
Tree Files() {
  // Folders appear in the fixture's tree with the content "<dir>". They are left out, because a
  // feed holds objects for files only.
  Tree files;
  for (const auto& [path, content] : AppFixture::NewTree()) {
    if (content != "<dir>") files[path] = content;
  }
  std::string large(400000, '\0');
  // The pattern repeats every 251 bytes, so a download resumed at a wrong offset gives a different
  // hash unless it is off by a multiple of 251.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 13 % 251);
  files["data/large.bin"] = large;
  return files;
}

// What staging `files` over the old version stages: the files that differ.
Tree Changed(const Tree& files) {
  // A file counts as changed when the old version lacks it or holds other bytes. Files that are
  // the same in both are expected not to be staged at all.
  Tree changed;
  const Tree old = AppFixture::OldTree();
  for (const auto& [path, content] : files) {
    const auto it = old.find(path);
    if (it == old.end() || it->second != content) changed[path] = content;
  }
  return changed;
}

// A feed in a folder of the web root, as the publishing tool writes one.
class WebFeed {
 public:
  WebFeed(const Servers& servers, const std::string& name) : dir_(servers.root + "/" + name + "/") {
    fs::create_directories(testutil::PathOf(dir_ + "objects"));
  }
  // Objects are named by the hash of their content, so files with equal bytes share one object and
  // publishing a further version leaves unchanged objects as they were. The manifest comes last,
  // once all it refers to is in place.
  void Publish(const Key& key, const Manifest& m, const Tree& files) {
    for (const auto& [path, content] : files) {
      testutil::WriteBytes(dir_ + release::FeedObjectName(Sha256(content)), content);
    }
    PublishText(key, release::ManifestText(m));
  }
  // The signature covers the exact bytes of the text, so both files must be written from the same
  // string.
  void PublishText(const Key& key, const std::string& text) {
    testutil::WriteBytes(dir_ + "stable.release", text);
    testutil::WriteBytes(dir_ + "stable.release.sig", testutil::SignatureFile(key, text));
    // nginx's validators are the file's time and size: a manifest of the
    // same size replaced within the second would keep them.
    static int published = 0;
    // The counter is shared by all feeds of the run. Two manifests published within one second are
    // stamped one and two seconds ahead and so still differ.
    fs::last_write_time(testutil::PathOf(dir_ + "stable.release"),
                        fs::file_time_type::clock::now() + std::chrono::seconds(++published));
  }
  // Puts other bytes under the name of the true content. The signed manifest stays valid and still
  // states the true hash, so only the check of the download can notice.
  void ReplaceObject(const std::string& content, const std::string& served) {
    testutil::WriteBytes(dir_ + release::FeedObjectName(Sha256(content)), served);
  }

 private:
  std::string dir_;
};

class ReleaseFeedTest : public ::testing::Test {
 protected:
  void SetUp() override { HANDOVER_NEED_SERVERS(servers_); }

  // Without options, plain HTTP is allowed and a stalled server is given up after a short time.
  // Options passed in replace these settings completely; they are not merged.
  handover_status Open(const std::string& url, handover_release** release,
                       handover_feed_options* options = nullptr) {
    handover_feed_options plain = HANDOVER_FEED_OPTIONS_INIT;
    plain.allow_plain_http = 1;
    plain.min_rate_seconds = 2;
    return handover_open_release_with_options(f_.AppDir().c_str(), url.c_str(), "com.example.app",
                                              "stable", "1", key_.Bytes(),
                                              options != nullptr ? options : &plain, release);
  }
  // Opens and stages the release; the update is aborted again.
  handover_status OpenAndStage(const std::string& url, Tree* staged = nullptr) {
    handover_release* release = nullptr;
    handover_status status = Open(url, &release);
    // A release that does not open leaves the caller's tree untouched.
    if (status != HANDOVER_OK) return status;
    handover_update* update = nullptr;
    status = handover_begin(f_.AppDir().c_str(), &update);
    if (status == HANDOVER_OK) status = handover_stage_release(update, release, nullptr, nullptr);
    // The snapshot has to be taken before the abort below, while the update's staged files are
    // still in the folder. It is taken after a failed staging too, so tests can see what was left.
    if (staged != nullptr) {
      staged->clear();
      for (const auto& [path, content] : f_.Snapshot()) {
        // For a path shorter than four characters this wraps round to a huge number. The size test
        // comes first in the condition, so the value is not used then. For "data/large.bin.~up" it
        // cuts off ".~up" and leaves the live name.
        const auto end = path.size() - 4;
        if (path.size() > 4 && path.compare(end, 4, ".~up") == 0 && path.rfind("~handover", 0) != 0)
          (*staged)[path.substr(0, end)] = content;
      }
    }
    handover_abort(update);
    handover_close_release(release);
    return status;
  }
  // Counts all fetches recorded so far, so a test has to compare the number before and after a
  // step.
  long Fetches() const {
    long n = 0;
    for (const fake::CallRecord& call : fake::RecordedCalls()) n += call.kind == fake::kHttpGet;
    return n;
  }
  // What the download folder holds.
  Tree Downloads() const {
    // The kept manifest and its signature live in the same folder. Both names contain
    // "stable.release", so one search leaves both out and only the files' downloads remain.
    Tree kept;
    for (const auto& [path, content] : f_.Snapshot()) {
      if (path.rfind("~handover.download/", 0) == 0 && content != "<dir>" &&
          path.find("stable.release") == std::string::npos) {
        kept[path] = content;
      }
    }
    return kept;
  }

  Servers servers_;
  AppFixture f_;
  Key key_;
};

TEST_F(ReleaseFeedTest, AReleaseStagedFromTheWebThenAnUnchangedCheckIsOneRequestAnswered304) {
  WebFeed feed(servers_, "good");
  const Tree files = Files();
  feed.Publish(key_, ReleaseOf("2", files), files);
  const std::string url = servers_.http + "/good/";
  Tree staged;
  ASSERT_EQ(OpenAndStage(url, &staged), HANDOVER_OK);
  EXPECT_EQ(staged, Changed(files));
  EXPECT_EQ(Downloads(), Tree());  // each download removed once staged

  const long before = Fetches();
  handover_release* release = nullptr;
  ASSERT_EQ(Open(url, &release), HANDOVER_OK);
  EXPECT_EQ(handover_release_is_newer(release), 1);
  EXPECT_EQ(std::string(handover_release_version(release)), "2");
  handover_close_release(release);
  // The 304 lets the kept manifest and signature stand, so neither is fetched again.
  EXPECT_EQ(Fetches() - before, 1);

  // A new release: the manifest and its signature fetched again.
  feed.Publish(key_, ReleaseOf("3", files), files);
  const long before_new = Fetches();
  ASSERT_EQ(Open(url, &release), HANDOVER_OK);
  EXPECT_EQ(std::string(handover_release_version(release)), "3");
  handover_close_release(release);
  EXPECT_EQ(Fetches() - before_new, 2);
}

// A download checked whole is moved to its staged name; where it cannot
// be moved it is copied, and checked again as it is.
TEST_F(ReleaseFeedTest, ADownloadThatCannotBeMovedToItsStagedNameIsCopied) {
  WebFeed feed(servers_, "unmoved");
  const Tree files = Files();
  feed.Publish(key_, ReleaseOf("2", files), files);
  fake::FaultPlan plan;
  plan.kinds = fake::kRenameReplacing;
  plan.k = 1;
  // A download is stored under the hex hash of its content, so this picks the rename of the large
  // file alone and leaves the other renames working.
  plan.path_end = release::ToHex(Sha256(files.at("data/large.bin")));
  fake::SetFaultPlan(plan);
  Tree staged;
  EXPECT_EQ(OpenAndStage(servers_.http + "/unmoved", &staged), HANDOVER_OK);
  // Without this the test would also pass if the rename had never been tried and the copy never
  // needed.
  EXPECT_TRUE(fake::FaultHappened());
  // An empty plan switches the fault off before the results are read.
  fake::SetFaultPlan({});
  EXPECT_EQ(staged, Changed(files));
  EXPECT_EQ(Downloads(), Tree());
}

TEST_F(ReleaseFeedTest, AKeptManifestChangedOnDiskIsFetchedAgain) {
  WebFeed feed(servers_, "kept");
  feed.Publish(key_, ReleaseOf("2", Files()), Files());
  const std::string url = servers_.http + "/kept";
  handover_release* release = nullptr;
  ASSERT_EQ(Open(url, &release), HANDOVER_OK);
  handover_close_release(release);
  // The server's manifest has not changed, so trusting the kept copy after a plain "not modified"
  // would read these bytes. Version 2 below shows that they were not used.
  testutil::WriteBytes(f_.Path("~handover.download/stable.release"), "changed");
  ASSERT_EQ(Open(url, &release), HANDOVER_OK);
  EXPECT_EQ(std::string(handover_release_version(release)), "2");
  handover_close_release(release);
}

// Each server's misbehaviour: what opening and staging answer, and that
// nothing it sent is left staged.
struct Misbehaviour {
  const char* name;
  handover_status open;
  handover_status stage;  // when it opens
};

void PrintTo(const Misbehaviour& m, std::ostream* os) { *os << m.name; }

// Where opening fails, staging is not reached and its column is not looked at. A stalled download
// is a network failure rather than a mismatch, since the bytes that came may be right, only too
// few.
const Misbehaviour kMisbehaviours[] = {
    {"wrong_hash", HANDOVER_OK, HANDOVER_ERROR_FILE_MISMATCH},
    {"longer", HANDOVER_OK, HANDOVER_ERROR_FILE_MISMATCH},
    {"shorter", HANDOVER_OK, HANDOVER_ERROR_FILE_MISMATCH},
    {"endless", HANDOVER_OK, HANDOVER_ERROR_FILE_MISMATCH},
    {"stall", HANDOVER_OK, HANDOVER_ERROR_NETWORK},
    {"old", HANDOVER_ERROR_ROLLBACK, HANDOVER_OK},
    {"expired", HANDOVER_ERROR_EXPIRED, HANDOVER_OK},
    {"bad_signature", HANDOVER_ERROR_SIGNATURE, HANDOVER_OK},
    {"no_signature", HANDOVER_ERROR_SIGNATURE, HANDOVER_OK},
    {"other_application", HANDOVER_ERROR_OTHER_RELEASE, HANDOVER_OK},
    {"no_feed", HANDOVER_ERROR_NETWORK, HANDOVER_OK},
};

class MisbehavingServer : public ReleaseFeedTest,
                          public ::testing::WithParamInterface<Misbehaviour> {};

// The case's name selects the misbehaviour and is also the feed's folder in the web root, so the
// cases do not disturb each other.
TEST_P(MisbehavingServer, IsRefusedWithItsOwnStatus) {
  const Misbehaviour& c = GetParam();
  const std::string name = c.name;
  const Tree files = Files();
  const std::string large = files.at("data/large.bin");
  Key other;
  WebFeed feed(servers_, name);
  Manifest m = ReleaseOf("2", files);
  std::string url = servers_.http + "/" + name;
  if (name == "old") {
    // Version 3 accepted before; the feed serves version 2 again.
    feed.Publish(key_, ReleaseOf("3", files), files);
    // Opening version 3 is enough to have it remembered as accepted; it is not staged. Version 2
    // is then published over it with a good signature and must be refused for its number alone.
    handover_release* newer = nullptr;
    ASSERT_EQ(Open(url, &newer), HANDOVER_OK);
    handover_close_release(newer);
  }
  if (name == "expired") m.expires = CurrentUnixTime() - 1;
  if (name == "other_application") m.app = "com.example.other";
  // With the other key the signature is well formed but does not belong to the key the client was
  // given. For "no_feed" the folder exists and holds no manifest.
  if (name != "no_feed") feed.Publish(name == "bad_signature" ? other : key_, m, files);
  if (name == "no_signature") {
    fs::remove(testutil::PathOf(servers_.root + "/" + name + "/stable.release.sig"));
  }
  // Has the same length as the true content, so only the hash can tell them apart.
  if (name == "wrong_hash") feed.ReplaceObject(large, std::string(large.size(), 'x'));
  if (name == "longer") feed.ReplaceObject(large, large + "more");
  if (name == "shorter") feed.ReplaceObject(large, large.substr(1));
  // These two need the misbehaving server: the first part of the path selects what it does to
  // objects, the second is the feed's folder.
  if (name == "endless" || name == "stall") url = servers_.odd + "/obj-" + name + "/" + name;
  handover_release* release = nullptr;
  EXPECT_EQ(Open(url, &release), c.open);
  // A refused release must leave the pointer null, and then there is nothing to stage.
  if (release == nullptr) return;
  // The next step opens the release again for itself.
  handover_close_release(release);
  Tree staged;
  EXPECT_EQ(OpenAndStage(url, &staged), c.stage);
  EXPECT_EQ(staged.count("data/large.bin"), 0u);
  // Bytes shown to be wrong must not be kept for a later resume. A stalled download is not checked
  // for this, as its part may stay.
  if (c.stage == HANDOVER_ERROR_FILE_MISMATCH) {
    EXPECT_EQ(Downloads(), Tree());
  }
}

INSTANTIATE_TEST_SUITE_P(Net, MisbehavingServer, ::testing::ValuesIn(kMisbehaviours),
                         [](const auto& info) { return std::string(info.param.name); });

void Collect(void* context, const char* line) {
  static_cast<std::vector<std::string>*>(context)->push_back(line);
}

TEST_F(ReleaseFeedTest, ACutDownloadIsKeptAndResumedByRangeOnTheNextTry) {
  WebFeed feed(servers_, "cut");
  const std::string large = Files().at("data/large.bin");
  // A release of this one file makes the cut download the only one, so the folder's content can be
  // compared exactly.
  const Tree files = {{"data/large.bin", large}};
  feed.Publish(key_, ReleaseOf("2", files), files);
  const std::string url = servers_.odd + "/obj-cut/cut";
  Tree staged;
  EXPECT_EQ(OpenAndStage(url, &staged), HANDOVER_ERROR_NETWORK);
  // The half that came is kept, nothing of it staged.
  const std::string part = large.substr(0, large.size() / 2);
  // The part is 200000 of 400000 bytes, kept under the hash of the whole file, which is how the
  // next try finds it.
  EXPECT_EQ(Downloads(), (Tree{{"~handover.download/" + release::ToHex(Sha256(large)), part}}));
  EXPECT_EQ(staged, Tree());
  std::vector<std::string> log;
  handover_set_log(Collect, &log);
  EXPECT_EQ(OpenAndStage(url, &staged), HANDOVER_OK);
  // The log vector is local, so the callback is taken off before the lines are read and the vector
  // goes away.
  handover_set_log(nullptr, nullptr);
  EXPECT_EQ(staged, Changed(files));
  EXPECT_EQ(Downloads(), Tree());
  // The right result alone could also come from a fresh download. The line "resumed at 200000"
  // proves that the kept part was used.
  bool resumed = false;
  for (const std::string& line : log) {
    resumed =
        resumed || line.find("resumed at " + std::to_string(part.size())) != std::string::npos;
  }
  EXPECT_TRUE(resumed);
}

TEST_F(ReleaseFeedTest, AKeptPartThatIsNotTheFilesStartIsCaughtByTheHash) {
  WebFeed feed(servers_, "bad-part");
  const Tree files = Files();
  feed.Publish(key_, ReleaseOf("2", files), files);
  const std::string& large = files.at("data/large.bin");
  fs::create_directories(testutil::PathOf(f_.Path("~handover.download")));
  // The part has a plausible size and the right name but wrong bytes. The resume continues at byte
  // 1000 and ends at the right length, so only the hash of the whole file gives it away.
  testutil::WriteBytes(f_.Path("~handover.download/" + release::ToHex(Sha256(large))),
                       std::string(1000, 'x'));
  const std::string url = servers_.http + "/bad-part";
  EXPECT_EQ(OpenAndStage(url), HANDOVER_ERROR_FILE_MISMATCH);
  // The bad part is thrown away with the failure; otherwise each further try would resume from it
  // and fail again.
  EXPECT_EQ(Downloads(), Tree());
  // Then from the start.
  Tree staged;
  EXPECT_EQ(OpenAndStage(url, &staged), HANDOVER_OK);
  EXPECT_EQ(staged, Changed(files));
}

// Each of these is the caller's mistake and must give the argument status, not a network failure.
TEST_F(ReleaseFeedTest, SettingsAndAddressesThatAreRefused) {
  WebFeed feed(servers_, "settings");
  feed.Publish(key_, ReleaseOf("2", Files()), Files());
  handover_release* release = nullptr;
  handover_feed_options https_only = HANDOVER_FEED_OPTIONS_INIT;
  const std::string plain = servers_.http + "/settings";
  // The initial options do not allow plain HTTP, and neither does the call without options below.
  EXPECT_EQ(Open(plain, &release, &https_only), HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(handover_open_release(f_.AppDir().c_str(), plain.c_str(), "com.example.app", "stable",
                                  "1", key_.Bytes(), &release),
            HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(Open("ftp://127.0.0.1/settings", &release), HANDOVER_ERROR_ARGUMENT);
  handover_feed_options relative = HANDOVER_FEED_OPTIONS_INIT;
  relative.ca_file = "ca.pem";
  EXPECT_EQ(Open(servers_.https + "/settings", &release, &relative), HANDOVER_ERROR_ARGUMENT);
  handover_feed_options later = HANDOVER_FEED_OPTIONS_INIT;
  // A reserved field that is not null is refused instead of being ignored.
  later.reserved[0] = &later;
  EXPECT_EQ(Open(plain, &release, &later), HANDOVER_ERROR_ARGUMENT);
  // Checked once for all the calls above: none of them may hand out a release.
  EXPECT_EQ(release, nullptr);
}

TEST_F(ReleaseFeedTest, OverTlsWithTheTestCa) {
  WebFeed feed(servers_, "tls");
  const Tree files = Files();
  feed.Publish(key_, ReleaseOf("2", files), files);
  const std::string ca_file = servers_.ca_file();
  handover_feed_options options = HANDOVER_FEED_OPTIONS_INIT;
  // A null CA file means the system's store, which already trusts the test CA where ca_file() is
  // empty.
  options.ca_file = ca_file.empty() ? nullptr : ca_file.c_str();
  handover_release* release = nullptr;
  const handover_status status = Open(servers_.https + "/tls", &release, &options);
  // The address and the other options are valid, so this status can only come from a system that
  // takes no CA file.
  if (status == HANDOVER_ERROR_ARGUMENT)
    GTEST_SKIP() << "this system's HTTP trusts its own store only: run by handover_trust_test_ca";
  ASSERT_EQ(status, HANDOVER_OK);
  handover_update* update = nullptr;
  ASSERT_EQ(handover_begin(f_.AppDir().c_str(), &update), HANDOVER_OK);
  EXPECT_EQ(handover_stage_release(update, release, nullptr, nullptr), HANDOVER_OK);
  handover_abort(update);
  handover_close_release(release);
  release = nullptr;
  // A certificate of a CA nobody trusts, and a redirect down to plain HTTP
  // even with plain HTTP allowed: the network's failure, for the
  // certificate with a warning that says so. Natively also the server's
  // own without the CA: the system's store does not know it.
  struct Case {
    std::string url;
    const char* ca_file;
    bool certificate;  // refused for its certificate
  };
  std::vector<Case> cases = {{servers_.https_other_ca + "/tls", options.ca_file, true},
                             {servers_.https + "/to-plain/tls", options.ca_file, false}};
  if (!servers_.ca_trusted) cases.push_back({servers_.https + "/tls", nullptr, true});
  // Set only now, so the redirect case is refused for leaving TLS and not because plain HTTP was
  // forbidden.
  options.allow_plain_http = 1;
  for (const Case& c : cases) {
    options.ca_file = c.ca_file;
    std::string warnings;
    handover_set_log_event(
        [](void* context, handover_log_level level, handover_status, int, const char* line) {
          if (level == HANDOVER_LOG_WARNING) *static_cast<std::string*>(context) += line;
        },
        &warnings);
    EXPECT_EQ(Open(c.url, &release, &options), HANDOVER_ERROR_NETWORK) << c.url;
    // The callback holds the address of a string that lives for one pass of the loop, so it must
    // be removed within the same pass.
    handover_set_log_event(nullptr, nullptr);
    EXPECT_EQ(release, nullptr);
    // Compares in both directions: the redirect must not be blamed on a certificate.
    EXPECT_EQ(warnings.find("TLS failed") != std::string::npos, c.certificate) << warnings;
  }
}

TEST_F(ReleaseFeedTest, AFeedThatCannotBeReachedIsTheNetworkWithTheSystemsError) {
  int logged = 0;
  handover_set_log_event(
      [](void* context, handover_log_level, handover_status status, int system_error, const char*) {
        // Keeps the system error of the last event with the network status; other events are
        // passed over.
        if (status == HANDOVER_ERROR_NETWORK) *static_cast<int*>(context) = system_error;
      },
      &logged);
  handover_release* release = nullptr;
  EXPECT_EQ(Open("http://127.0.0.1:1/feed", &release), HANDOVER_ERROR_NETWORK);
  handover_set_log_event(nullptr, nullptr);
  EXPECT_EQ(release, nullptr);
  const int error = handover_last_system_error();
  EXPECT_NE(error, 0);
  // The error given to the log and the one the caller can ask for afterwards must be the same
  // number.
  EXPECT_EQ(logged, error);
}

TEST(CheckIntervalTest, TheNextCheckIsTheIntervalWithinAQuarterEitherWay) {
  const handover_uint64 now = 1800000000;
  bool earlier = false, later = false;
  // The time is drawn at random, so many draws are needed. For an interval of 4000 a quarter is
  // 1000, which gives 3000 to 5000 seconds from now.
  for (int i = 0; i < 200; ++i) {
    const handover_uint64 next = handover_next_check_time(now, 4000);
    EXPECT_GE(next, now + 3000);
    EXPECT_LE(next, now + 5000);
    earlier = earlier || next < now + 4000;
    later = later || next > now + 4000;
    // An interval of 0 stands for the default one, with the same spread of a quarter.
    const handover_uint64 by_default = handover_next_check_time(now, 0);
    EXPECT_GE(by_default, now + HANDOVER_DEFAULT_CHECK_INTERVAL * 3 / 4);
    EXPECT_LE(by_default, now + HANDOVER_DEFAULT_CHECK_INTERVAL * 5 / 4);
  }
  // Fails if the spread went only one way or there was none; 200 draws make a one-sided result by
  // chance practically impossible.
  EXPECT_TRUE(earlier && later);
  // Only 10 seconds are left before the largest value, and at least 3000 would be added. The
  // result must stop at the maximum instead of wrapping round to a time long past.
  EXPECT_EQ(handover_next_check_time(~handover_uint64{0} - 10, 4000), ~handover_uint64{0});
}

}  // namespace
}  // namespace handover

// handover-publish's commands run in this process on real folders: keygen,
// publish of version 1 and 2, verify; every refusal with its reason;
// tampering that verify finds; and a publish stopped at any call, after
// which the feed still holds one whole release.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "os/os.h"
#include "os/test/fault_injection.h"
#include "publish/commands.h"
#include "publish/keys.h"
#include "publish/report.h"
#include "publish/run_publish_tool.h"
#include "release/feed.h"
#include "release/manifest.h"
#include "support/temp_dir.h"

namespace handover::publish {
namespace {

namespace fs = std::filesystem;
using testutil::ReadBytes;
using testutil::WriteBytes;

struct ToolRun {
  int status;
  std::string out, err;
};

// Runs the tool inside the test process and takes its output from the Report. Being in the same
// process is also what lets a fault plan set by a test reach the tool's calls.
ToolRun Tool(const std::vector<std::string>& args) {
  Report report(false);
  const int status = RunPublishTool(args, &report);
  return ToolRun{status, report.out(), report.err()};
}

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every test starts with a signing key and an application folder of four files, but no feed: the
// first publish makes it. The tests run the tool through Tool() with arguments from PublishArgs(),
// change the folder or the feed between runs, and read the result back through Current() or the
// verify command. All paths lie in the fixture's own temporary directory, so the tests share
// nothing.
class PublishTool : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = dir_.Join("signing.key");
    const ToolRun keygen = Tool({"keygen", key_});
    ASSERT_EQ(keygen.status, kExitDone) << keygen.err;
    // What keygen prints is the public key as a C initializer. It is kept as a header, so that a
    // test can later give that file to --key.
    public_key_c_ = dir_.Join("release_key.h");
    WriteBytes(public_key_c_, keygen.out);
    feed_ = dir_.Join("feed");
    app_ = dir_.Join("app");
    fs::create_directories(testutil::PathOf(app_ + "/help"));
    WriteBytes(app_ + "/editor.exe", "version 1 of the program");
    WriteBytes(app_ + "/help/index.txt", "help");
    WriteBytes(app_ + "/copy.txt", "help");  // the same content: one object
    WriteBytes(app_ + "/old.dll", "to be removed");
  }

  // Tests replace values by their position in this list: 2 is the application, 8 the folder, 10
  // the key file, 12 the feed. Adding or moving an option here shifts those numbers. Extra options
  // go at the end, where they disturb none of them.
  std::vector<std::string> PublishArgs(const std::string& version,
                                       std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"publish",   "--app",  "com.example.editor",
                                     "--version", version,  "--channel",
                                     "stable",    "--from", app_,
                                     "--key",     key_,     "--out",
                                     feed_};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // The channel's release as the client library reads it.
  release::SignedManifest Current(const std::string& feed) {
    std::string private_key;
    release::SignedManifest out;
    int error = 0;
    const std::string text = ReadBytes(key_).value_or("");
    EXPECT_TRUE(ParsePrivateKeyText(text, &private_key));
    // Trusts only the fixture's own key, so this fits feeds whose current release that key signed.
    // A failed check is recorded, but the manifest is still returned and the test goes on.
    EXPECT_EQ(release::ReadSignedManifest(release::JoinPath(feed, "stable.release"),
                                          {PublicKeyOf(private_key)}, &out, &error),
              release::Verdict::kOk);
    return out;
  }

  // Makes one change of each kind: editor.exe grows from 24 to 32 bytes, help/new.txt comes with 3
  // bytes and old.dll goes. An update therefore fetches 32 + 3 = 35 bytes, the figure the tests
  // look for in the report.
  void ToVersion2() {
    WriteBytes(app_ + "/editor.exe", "version 2 of the program, longer");
    WriteBytes(app_ + "/help/new.txt", "new");
    fs::remove(testutil::PathOf(app_ + "/old.dll"));
  }

  testutil::ScopedTempDir dir_;
  std::string key_, public_key_c_, feed_, app_;
};

// Walks through the normal life of a feed: a key, a first release, an update, then verify with the
// key in its different forms. What the first publish wrote is kept in variables and compared after
// the second, to show that the update added to the feed without rewriting it.
TEST_F(PublishTool, KeygenPublishesAndVerifies) {
  EXPECT_TRUE(IsOwnerOnlyFile(key_));
  // A second keygen on the same path must fail. Replacing the file would lose the key that signs
  // the releases.
  const ToolRun again = Tool({"keygen", key_});
  EXPECT_EQ(again.status, kExitFailed);
  EXPECT_TRUE(Holds(again.err, "exists already")) << again.err;

  WriteBytes(dir_.Join("notes.txt"), "Faster start.\r\nFewer crashes.\r\n");
  const ToolRun v1 =
      Tool(PublishArgs("1.0", {"--notes", dir_.Join("notes.txt"), "--rollout", "40"}));
  ASSERT_EQ(v1.status, kExitDone) << v1.err;
  EXPECT_TRUE(Holds(v1.out, "com.example.editor 1.0 on stable, expires ")) << v1.out;
  EXPECT_TRUE(Holds(v1.out, "4 files added")) << v1.out;
  // Four files but three objects: copy.txt and help/index.txt have the same content, and an object
  // is named by its content's hash.
  EXPECT_TRUE(Holds(v1.out, "3 objects written")) << v1.out;
  release::SignedManifest first = Current(feed_);
  EXPECT_EQ(first.manifest.version, "1.0");
  EXPECT_EQ(first.manifest.notes, "Faster start.\nFewer crashes.");
  EXPECT_EQ(first.manifest.rollout, 40);
  ASSERT_EQ(first.manifest.files.size(), 4u);
  EXPECT_EQ(first.manifest.files[3].path, "old.dll");
  // The manifest lists the files by path: copy.txt, editor.exe, help/index.txt, old.dll. Index 2
  // is therefore the help text, which version 2 leaves alone.
  const std::string help_object =
      release::JoinPath(feed_, release::FeedObjectName(first.manifest.files[2].sha256));
  const FileIdentity help_before = FileIdentityOf(help_object);

  ToVersion2();
  const ToolRun v2 = Tool(PublishArgs("1.1"));
  ASSERT_EQ(v2.status, kExitDone) << v2.err;
  // The two unchanged files are copy.txt and help/index.txt. They share one object, hence "2
  // unchanged" in the summary but "1 there already" among the objects.
  for (const char* line : {"  added    help/new.txt (3 bytes)\n",
                           "  changed  editor.exe (32 bytes)\n", "  removed  old.dll\n",
                           "1 file added, 1 changed, 1 removed, 2 unchanged; an update from 1.0 "
                           "fetches 35 bytes in 2 files\n",
                           "2 objects written (35 bytes), 1 there already\n"}) {
    EXPECT_TRUE(Holds(v2.out, line)) << line << "\nin\n" << v2.out;
  }
  EXPECT_EQ(Current(feed_).manifest.version, "1.1");
  // The unchanged content's object is the same file, not written again.
  EXPECT_TRUE(SameFile(FileIdentityOf(help_object), help_before));
  // Both releases kept, as they were signed.
  EXPECT_EQ(ReadBytes(release::JoinPath(feed_, "releases/stable-1.0.release")), first.text);
  EXPECT_TRUE(
      fs::exists(testutil::PathOf(release::JoinPath(feed_, "releases/stable-1.1.release.sig"))));

  std::string hex;
  ASSERT_TRUE(ParsePublicKeyText(ReadBytes(public_key_c_).value_or(""), &hex));
  // The three forms that --key takes: a file with the C initializer, the private key file, and the
  // hex digits themselves in place of a path. ToHex is needed because the parsed key is held as
  // bytes.
  for (const std::string& key : {public_key_c_, key_, release::ToHex(hex)}) {
    const ToolRun verify = Tool({"verify", feed_, "--key", key});
    EXPECT_EQ(verify.status, kExitDone) << verify.err;
    EXPECT_TRUE(Holds(verify.out, "stable: com.example.editor 1.1, 4 files")) << verify.out;
    EXPECT_TRUE(Holds(verify.out, "signature good")) << verify.out;
  }
  // Without a key, verify still ends with success, but its error output has to mention that none
  // was given.
  const ToolRun unkeyed = Tool({"verify", feed_});
  EXPECT_EQ(unkeyed.status, kExitDone);
  EXPECT_TRUE(Holds(unkeyed.err, "no --key")) << unkeyed.err;
}

TEST_F(PublishTool, TheSameFilesMayBeSignedAgainUnderTheirVersion) {
  // Starts with a narrow rollout and a near expiry, so that signing again has something to widen
  // and something to extend.
  ASSERT_EQ(Tool(PublishArgs("2.0", {"--rollout", "10", "--expires", "5"})).status, kExitDone);
  const std::int64_t expires = Current(feed_).manifest.expires;
  // A wider rollout, a later expiry: the same release signed again, its
  // version spelled as before.
  const ToolRun again = Tool(PublishArgs("2", {"--expires", "30"}));
  ASSERT_EQ(again.status, kExitDone) << again.err;
  EXPECT_TRUE(Holds(again.out, "2.0 on stable signed again (the same files)")) << again.out;
  // The second run was given "2", which equals 2.0 as a version. The release keeps its first
  // spelling, and with it the name of its kept file.
  EXPECT_EQ(Current(feed_).manifest.version, "2.0");
  // The second run passes no --rollout, and the release then goes to 100, not back to the 10 it
  // was signed with before.
  EXPECT_EQ(Current(feed_).manifest.rollout, 100);
  EXPECT_GT(Current(feed_).manifest.expires, expires);
  // Signing again has to replace the kept copy under releases/ as well. Otherwise it would differ
  // from the channel's current release of the same version.
  EXPECT_EQ(ReadBytes(release::JoinPath(feed_, "releases/stable-2.0.release")),
            Current(feed_).text);
  // Other files under that version are another release.
  WriteBytes(app_ + "/editor.exe", "changed");
  const ToolRun changed = Tool(PublishArgs("2.0"));
  EXPECT_EQ(changed.status, kExitFailed);
  EXPECT_TRUE(Holds(changed.err, "version 2.0 is not newer than 2.0")) << changed.err;
}

// A feed at 2.0 meets one bad publish after another, and the channel's manifest must be the same
// bytes afterwards. Later parts take the current release away and put files into the folder that
// no release may carry.
TEST_F(PublishTool, RefusesWhatClientsWouldRefuseOrCouldNotInstall) {
  ASSERT_EQ(Tool(PublishArgs("2.0")).status, kExitDone);
  const std::string before = ReadBytes(release::JoinPath(feed_, "stable.release")).value_or("");
  const std::string other_key = dir_.Join("other.key");
  ASSERT_EQ(Tool({"keygen", other_key}).status, kExitDone);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  std::vector<std::string> other_app = PublishArgs("3");
  other_app[2] = "com.example.other";
  std::vector<std::string> other_signer = PublishArgs("3");
  other_signer[10] = other_key;
  std::vector<std::string> no_folder = PublishArgs("3");
  no_folder[8] = dir_.Join("none");
  // The exit status is part of each case. A malformed or out-of-range value, such as --rollout
  // 101, is a usage error. What only the feed or the disk can show, such as version 1.9 after 2.0
  // or a missing notes file, is a failure. "--next-key abc" counts as a failure too.
  const Case cases[] = {
      {"an older version", PublishArgs("1.9"), kExitFailed, "not newer than 2.0"},
      {"another application", other_app, kExitFailed, "the release of com.example.editor"},
      {"another key", other_signer, kExitFailed, "signed by another key"},
      {"no such folder", no_folder, kExitFailed, "no such folder"},
      {"a bad version", PublishArgs("2.01"), kExitUsage, "--version 2.01"},
      {"a bad rollout", PublishArgs("3", {"--rollout", "101"}), kExitUsage, "--rollout 101"},
      {"an expiry gone", PublishArgs("3", {"--expires", "2001-01-01T00:00:00Z"}), kExitUsage,
       "not in the future"},
      {"no notes file", PublishArgs("3", {"--notes", dir_.Join("none.txt")}), kExitFailed,
       "none.txt: cannot be read"},
      {"a next key that is none", PublishArgs("3", {"--next-key", "abc"}), kExitFailed,
       "--next-key abc"},
      {"an option without its value", PublishArgs("3", {"--key"}), kExitUsage,
       "--key needs a value"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.args);
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
    EXPECT_TRUE(Holds(run.err + run.out, c.says)) << c.what << "\n" << run.err;
  }
  // Compared once, after all the cases, so a change made by any one of them shows here.
  EXPECT_EQ(ReadBytes(release::JoinPath(feed_, "stable.release")), before);

  // With the channel's release gone, the kept ones still bar an older one.
  const std::string current = release::JoinPath(feed_, "stable.release");
  fs::rename(testutil::PathOf(current), testutil::PathOf(current + ".away"));
  // 1.5 has no current release to be compared with now. The refusal must come from releases/,
  // where 2.0 is still kept.
  const ToolRun gone = Tool(PublishArgs("1.5"));
  EXPECT_EQ(gone.status, kExitFailed);
  EXPECT_TRUE(Holds(gone.err, "the feed keeps stable 2.0: version 1.5 is older")) << gone.err;
  fs::rename(testutil::PathOf(current + ".away"), testutil::PathOf(current));

  // Files that a release cannot carry, each named.
  WriteBytes(app_ + "/~handover.release", "state");
  WriteBytes(app_ + "/help/page.txt.~up", "staged");
  WriteBytes(app_ + "/Copy.txt", "case");
  // (Where the file system ignores case, that was one file all along.)
  const bool case_sensitive = ReadBytes(app_ + "/copy.txt") != "case";
  // A single run has to name all the unfit files, not stop at the first.
  const ToolRun bad = Tool(PublishArgs("3"));
  EXPECT_EQ(bad.status, kExitFailed);
  for (const char* says :
       {"~handover.release: a name the updater keeps", "page.txt.~up: a name the updater keeps"}) {
    EXPECT_TRUE(Holds(bad.err, says)) << says << "\n" << bad.err;
  }
  // Checked in both directions: the clash must be reported where two files exist, and must not be
  // where there is only one.
  EXPECT_EQ(Holds(bad.err, "only in the case of its letters"), case_sensitive) << bad.err;
  EXPECT_EQ(ReadBytes(release::JoinPath(feed_, "stable.release")), before);
}

// Whatever a file given to the tool holds, it ends with a fault that says
// what is wrong, and the feed stays as it was.
TEST_F(PublishTool, BadInputGetsAClearFaultAndChangesNothing) {
  ASSERT_EQ(Tool(PublishArgs("1")).status, kExitDone);
  const std::string good = dir_.Join("good");
  fs::copy(testutil::PathOf(feed_), testutil::PathOf(good), fs::copy_options::recursive);
  const std::string key_text = ReadBytes(key_).value_or("");
  std::string damaged_key = key_text;
  // Changes the last digit of the key, the one before the final line end. A '0' becomes '1' and
  // anything else becomes '0', so the digit is sure to differ and the text keeps its form. That is
  // why the expected fault is "a damaged private key" and not "no private key".
  damaged_key[damaged_key.size() - 2] = damaged_key[damaged_key.size() - 2] == '0' ? '1' : '0';
  const std::string bad = dir_.Join("bad");
  fs::create_directory(testutil::PathOf(bad));
  struct Case {
    const char* what;
    std::string file;     // written before the run (in `bad/`), unless empty
    std::string content;  // "<dir>": a folder
    std::vector<std::string> args;
    const char* says;
  };
  // Version 2's arguments with one value replaced. The index is a position in PublishArgs' list.
  auto with = [&](int index, const std::string& value) {
    std::vector<std::string> args = PublishArgs("2");
    args[index] = value;
    return args;
  };
  const std::string in_bad = release::JoinPath(bad, "x");
  const Case cases[] = {
      {"no key file", "", "", with(10, dir_.Join("none.key")), "none.key: cannot be read"},
      {"a key file that is a folder", "x", "<dir>", with(10, in_bad), "cannot be read"},
      {"an empty key file", "x", "", with(10, in_bad), "no private key"},
      {"a key file of other bytes", "x", std::string(300, '\xff'), with(10, in_bad),
       "no private key"},
      {"a key file too large", "x", std::string(100000, 'a'), with(10, in_bad), "cannot be read"},
      {"a damaged key", "x", damaged_key, with(10, in_bad), "a damaged private key"},
      {"a folder that is a file", "x", "text", with(8, in_bad), "cannot be listed"},
      {"a feed that is a file", "x", "text", with(12, in_bad), "there, but no folder"},
      {"a feed in no folder", "", "", with(12, dir_.Join("none/feed")), "cannot be made"},
      {"notes that are a folder", "x", "<dir>", PublishArgs("2", {"--notes", in_bad}),
       "cannot be read"},
      {"the feed in the folder", "", "", with(12, app_ + "/feed"), "the feed lies in the folder"},
  };
  for (const Case& c : cases) {
    // The case before may have left a file or a folder at this path, and remove_all clears either,
    // or nothing at all.
    fs::remove_all(testutil::PathOf(in_bad));
    if (c.content == "<dir>") {
      fs::create_directory(testutil::PathOf(in_bad));
    } else if (!c.file.empty()) {
      // The case's file name only decides whether something is written; the path is bad/x in any
      // case. So "an empty key file", with a name but no content, gets a file of zero bytes, while
      // "no key file" gets none.
      WriteBytes(in_bad, c.content);
    }
    const ToolRun run = Tool(c.args);
    EXPECT_EQ(run.status, kExitFailed) << c.what << "\n" << run.err;
    EXPECT_TRUE(Holds(run.err, c.says)) << c.what << "\n" << run.err;
    // Compares the whole feed, not just its manifest, so stray objects or leftover temporary files
    // would count as a change too.
    EXPECT_EQ(testutil::SnapshotTree(testutil::PathOf(feed_)),
              testutil::SnapshotTree(testutil::PathOf(good)))
        << c.what;
  }
  // The key file in the folder, or a copy of it under any name.
  WriteBytes(app_ + "/signing.key", key_text);
  const ToolRun inside = Tool(with(10, app_ + "/signing.key"));
  EXPECT_EQ(inside.status, kExitFailed);
  EXPECT_TRUE(Holds(inside.err, "signing.key: a private key, which is never published"))
      << inside.err;
  fs::remove(testutil::PathOf(app_ + "/signing.key"));
  // Here --key names the file outside the folder, so the copy can only be recognised by its
  // content. Its new name says nothing.
  WriteBytes(app_ + "/help/key.txt", key_text);
  const ToolRun copied = Tool(PublishArgs("2"));
  EXPECT_EQ(copied.status, kExitFailed);
  EXPECT_TRUE(Holds(copied.err, "key.txt: a private key, which is never published")) << copied.err;
  fs::remove(testutil::PathOf(app_ + "/help/key.txt"));

  // A feed whose release is no manifest, or whose objects are no folder.
  WriteBytes(release::JoinPath(feed_, "stable.release"), "garbage");
  ToolRun run = Tool(PublishArgs("2"));
  EXPECT_EQ(run.status, kExitFailed);
  EXPECT_TRUE(Holds(run.err, "no manifest")) << run.err;
  // Restores the good feed first, since the manifest was just overwritten, and then puts an empty
  // file where the objects folder was.
  fs::remove_all(testutil::PathOf(feed_));
  fs::copy(testutil::PathOf(good), testutil::PathOf(feed_), fs::copy_options::recursive);
  fs::remove_all(testutil::PathOf(release::JoinPath(feed_, "objects")));
  WriteBytes(release::JoinPath(feed_, "objects"), "");
  run = Tool(PublishArgs("2"));
  EXPECT_EQ(run.status, kExitFailed);
  EXPECT_TRUE(Holds(run.err, "objects: there, but no folder")) << run.err;
  EXPECT_EQ(ReadBytes(release::JoinPath(feed_, "stable.release")),
            ReadBytes(release::JoinPath(good, "stable.release")));
}

#ifndef _WIN32
// One link leads to a file outside, the other to the directory that contains the application
// folder itself, so following it would also go round in a circle. Both must be named in one run,
// and because nothing was published before, the feed must not even have been created.
TEST_F(PublishTool, NeverFollowsALinkOutOfTheFolder) {
  WriteBytes(dir_.Join("secret.txt"), "outside");
  fs::create_symlink(testutil::PathOf(dir_.Join("secret.txt")), testutil::PathOf(app_ + "/s"));
  fs::create_directory_symlink(testutil::PathOf(dir_.Join("")), testutil::PathOf(app_ + "/up"));
  const ToolRun run = Tool(PublishArgs("1"));
  EXPECT_EQ(run.status, kExitFailed);
  EXPECT_TRUE(Holds(run.err, "/s: a link, which is never followed")) << run.err;
  EXPECT_TRUE(Holds(run.err, "/up: a link")) << run.err;
  EXPECT_FALSE(fs::exists(testutil::PathOf(feed_)));
}
#endif

// Damages a good feed in one way at a time and expects verify to name that fault and no other. The
// faults are applied to a fresh copy, so none carries over to the next case. The last checks ask a
// good feed for the wrong channel or application, and point verify at a folder that is no feed.
TEST_F(PublishTool, VerifyFindsEveryFault) {
  ASSERT_EQ(Tool(PublishArgs("1")).status, kExitDone);
  const std::string good = dir_.Join("good");
  fs::copy(testutil::PathOf(feed_), testutil::PathOf(good), fs::copy_options::recursive);
  const release::SignedManifest signed_manifest = Current(good);
  const release::ReleaseFile& exe = signed_manifest.manifest.files[1];
  ASSERT_EQ(exe.path, "editor.exe");
  const std::string exe_object = release::FeedObjectName(exe.sha256);
  const std::string other_key = dir_.Join("other.key");
  ASSERT_EQ(Tool({"keygen", other_key}).status, kExitDone);

  // A release that expired, signed by the right key.
  release::Manifest expired = signed_manifest.manifest;
  // 1000000000 is 2001-09-09T01:46:40Z, the time the fault must print. The changed manifest is
  // signed again with the right key, so its age is the only thing wrong with it.
  expired.expires = 1000000000;
  std::string private_key, signature;
  ASSERT_TRUE(ParsePrivateKeyText(ReadBytes(key_).value_or(""), &private_key));
  const std::string expired_text = release::ManifestText(expired);
  ASSERT_TRUE(SignP256(private_key, expired_text, &signature));

  struct Case {
    const char* what;
    std::string file;     // relative to the feed
    std::string content;  // empty: the file is removed
    std::string key;
    const char* says;
  };
  std::string changed_manifest = signed_manifest.text;
  // Puts nine characters in place of nine, so only the version differs, and the old signature no
  // longer fits the text.
  changed_manifest.replace(changed_manifest.find("version 1"), 9, "version 9");
  // "prograM" keeps the object at 24 bytes, so only its hash gives it away, while "version" is
  // caught by its 7 bytes. In "another key" the manifest is written back as it was: what is wrong
  // there is the key given to verify.
  const Case cases[] = {
      {"an object changed", exe_object, "version 1 of the prograM", key_,
       "its content is not the one its name gives (SHA-256"},
      {"an object cut short", exe_object, "version", key_, "7 bytes, not 24 bytes"},
      {"an object missing", exe_object, "", key_, "cannot be read"},
      {"the manifest changed", "stable.release", changed_manifest, key_,
       "its signature is not the key's"},
      {"the signature changed", "stable.release.sig", std::string(128, '0') + "\n", key_,
       "its signature is not the key's"},
      {"the signature missing", "stable.release.sig", "", key_, "stable.release.sig: cannot"},
      {"the signature malformed", "stable.release.sig", "xyz\n", key_, "no signature"},
      {"another key", "stable.release", signed_manifest.text, other_key,
       "its signature is not the key's"},
      {"expired", "stable.release", expired_text, key_, "expired at 2001-09-09T01:46:40Z"},
  };
  for (const Case& c : cases) {
    fs::remove_all(testutil::PathOf(feed_));
    fs::copy(testutil::PathOf(good), testutil::PathOf(feed_), fs::copy_options::recursive);
    const std::string path = release::JoinPath(feed_, c.file);
    if (c.content.empty()) {
      fs::remove(testutil::PathOf(path));
    } else {
      WriteBytes(path, c.content);
    }
    // Only the expired manifest brings its own signature. The other changed files keep the old
    // one, because the mismatch is what their cases are about.
    if (c.content == expired_text) {
      WriteBytes(path + ".sig", release::SignatureText(signature));
    }
    const ToolRun run = Tool({"verify", feed_, "--key", c.key});
    EXPECT_EQ(run.status, kExitFailed) << c.what;
    EXPECT_TRUE(Holds(run.err, c.says)) << c.what << "\n" << run.err;
    // One damage must be counted as one fault. A count above one would mean that a single cause is
    // reported again by a later check.
    EXPECT_TRUE(Holds(run.err, "1 fault in ")) << c.what << "\n" << run.err;
  }
  const ToolRun other_channel = Tool({"verify", good, "--channel", "beta"});
  EXPECT_EQ(other_channel.status, kExitFailed);
  EXPECT_TRUE(Holds(other_channel.err, "beta.release: cannot be read")) << other_channel.err;
  const ToolRun other_app = Tool({"verify", good, "--app", "com.example.other"});
  EXPECT_EQ(other_app.status, kExitFailed);
  EXPECT_TRUE(Holds(other_app.err, "not of com.example.other")) << other_app.err;
  const ToolRun empty = Tool({"verify", dir_.Join("app")});
  EXPECT_EQ(empty.status, kExitFailed);
  EXPECT_TRUE(Holds(empty.err, "holds no release")) << empty.err;
}

// Moves from one signing key to the next: release 1 is signed by the first key and names the
// second, release 2 is signed by the second. After that, the first key can no longer publish to
// the channel.
TEST_F(PublishTool, AKeyThatTheReleaseBeforeNamedSignsTheNext) {
  const std::string next_key = dir_.Join("next.key");
  ASSERT_EQ(Tool({"keygen", next_key}).status, kExitDone);
  ASSERT_EQ(Tool(PublishArgs("1", {"--next-key", next_key})).status, kExitDone);
  std::vector<std::string> by_next = PublishArgs("2");
  // Position 10 in PublishArgs' list is the value of --key.
  by_next[10] = next_key;
  const ToolRun run = Tool(by_next);
  ASSERT_EQ(run.status, kExitDone) << run.err;
  // Checked from the first key, as a client that trusts it is.
  const ToolRun verify = Tool({"verify", feed_, "--key", key_});
  EXPECT_EQ(verify.status, kExitDone) << verify.err;
  // Now the first key may no longer sign.
  const ToolRun old = Tool(PublishArgs("3"));
  EXPECT_EQ(old.status, kExitFailed);
  EXPECT_TRUE(Holds(old.err, "signed by another key")) << old.err;
}

// A publish that stops at any call (the process killed there) leaves a feed
// that verifies as the release before or the new one, never a mix.
TEST_F(PublishTool, AStoppedPublishLeavesOneWholeRelease) {
  ASSERT_EQ(Tool(PublishArgs("1")).status, kExitDone);
  const std::string v1 = dir_.Join("v1");
  fs::copy(testutil::PathOf(feed_), testutil::PathOf(v1), fs::copy_options::recursive);
  ToVersion2();
  // A first run without faults records its calls, to learn how many places there are to stop at.
  // Only calls of the kind that the fault plan also uses are counted, so call k here is call k in
  // the loop below.
  fake::InstallTestBackend();
  ASSERT_EQ(Tool(PublishArgs("2")).status, kExitDone);
  long calls = 0;
  for (const fake::CallRecord& call : fake::RecordedCalls()) {
    calls += (call.kind & fake::kClientCalls) != 0;
  }
  fake::UninstallTestBackend();
  // Guards the loop: if recording broke and the count fell to zero, the loop would test nothing
  // and still pass.
  ASSERT_GT(calls, 10);
  int between_states = 0;
  for (long k = 1; k <= calls; ++k) {
    // Goes back to the feed of version 1 before each run, so that it makes the same calls as the
    // recorded one and stops one call later than the run before.
    fs::remove_all(testutil::PathOf(feed_));
    fs::copy(testutil::PathOf(v1), testutil::PathOf(feed_), fs::copy_options::recursive);
    fake::InstallTestBackend();
    fake::FaultPlan plan;
    plan.kinds = fake::kClientCalls;
    plan.k = k;
    plan.action = fake::FaultAction::kStop;
    fake::SetFaultPlan(plan);
    // The result is ignored on purpose: the run is meant to be cut off, and what counts is the
    // feed it leaves behind.
    Tool(PublishArgs("2"));
    // The fault plan must be gone before verify and the repeated publish run, or it could stop
    // them too.
    fake::UninstallTestBackend();
    // One state only is no whole release: stopped between the channel's
    // signature and its manifest (clients see a bad signature and try
    // again later). Every state is one that publishing again completes.
    const ToolRun verify = Tool({"verify", feed_, "--key", key_});
    const bool between = Holds(verify.err, "its signature is not the key's");
    between_states += between;
    if (!between) {
      EXPECT_EQ(verify.status, kExitDone) << "stopped at call " << k << "\n" << verify.err;
      const std::string version = Current(feed_).manifest.version;
      EXPECT_TRUE(version == "1" || version == "2") << version;
    }
    // Works from any point reached. If the stopped run had already put version 2 in place, this
    // one signs the same files again under their version, which is allowed.
    const ToolRun again = Tool(PublishArgs("2"));
    EXPECT_EQ(again.status, kExitDone) << "stopped at call " << k << "\n" << again.err;
    EXPECT_EQ(Tool({"verify", feed_, "--key", key_}).status, kExitDone) << k;
    EXPECT_EQ(Current(feed_).manifest.version, "2") << k;
  }
  // The manifest's own write: made, flushed, renamed.
  EXPECT_LE(between_states, 3);
}

}  // namespace
}  // namespace handover::publish

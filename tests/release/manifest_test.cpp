// The manifest's one form: every other text refused, what is written read
// back as the same manifest; and the check of a signed one.
#include "release/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/os.h"
#include "release/feed.h"

namespace handover::release {
namespace {

// Two hex digits make one byte, so these 64 characters stand for 32 bytes of 0xaa, the form in
// which the parsed hash is compared below.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

// Wraps the middle in five fixed header lines and the closing "end". The middle must bring a line
// feed for each of its lines, because "end" is appended straight after it.
std::string Text(const std::string& middle) {
  return "handover-release 1\napp com.example.editor\nchannel stable\nversion 2.0.1\n"
         "expires 2027-06-30T12:00:00Z\n" +
         middle + "end\n";
}

TEST(Manifest, ReadsEveryFieldOfItsOneForm) {
  const std::string text = Text("rollout 25\nnext-key " + std::string(128, 'c') +
                                "\nnotes Faster start.\nnotes \tand fixes\nfile " + kHashA +
                                " 120 app.exe\nfile " + kHashB + " 0 data/é.txt\n");
  Manifest m;
  std::string error;
  ASSERT_TRUE(ParseManifest(text, &m, &error)) << error;
  EXPECT_EQ(m.app, "com.example.editor");
  EXPECT_EQ(m.channel, "stable");
  EXPECT_EQ(m.version, "2.0.1");
  // 20,999 whole days after 1970-01-01 make 1,814,313,600 seconds, and noon adds 43,200.
  EXPECT_EQ(m.expires, 1814356800);
  EXPECT_EQ(m.rollout, 25);
  EXPECT_EQ(m.next_key, std::string(64, '\xcc'));
  // The two notes lines are joined by one line feed with none after the last. The tab belongs to
  // the text, since only the single blank after "notes" separates.
  EXPECT_EQ(m.notes, "Faster start.\n\tand fixes");
  ASSERT_EQ(m.files.size(), 2u);
  EXPECT_EQ(m.files[0].path, "app.exe");
  EXPECT_EQ(m.files[0].size, 120u);
  EXPECT_EQ(m.files[0].sha256, std::string(32, '\xaa'));
  EXPECT_EQ(m.files[1].path, "data/é.txt");
  // Its own text, once more.
  EXPECT_EQ(ManifestText(m), text);
}

TEST(Manifest, RefusesEveryOtherText) {
  // Ends in a blank so that a case only appends its path. Cases with two files share hash and
  // size, which leaves the path alone to decide their order.
  const std::string file = "file " + kHashA + " 1 ";
  struct Case {
    const char* what;
    std::string text;
  };
  // Some cases depend on exact values. Cutting 4 characters removes "end" and its line feed. The
  // hash of 62 digits still makes whole bytes, so its length must be checked. The size of eighteen
  // nines would fit a signed 64-bit integer, so the limit lies below the type's own. "App.exe"
  // before "app.exe" is correct byte order, so that pair must be refused for differing only in
  // case.
  const Case cases[] = {
      {"empty", ""},
      {"no line feed at the end", Text("").substr(0, Text("").size() - 1)},
      {"carriage returns", "handover-release 1\r\n"},
      {"another format version", "handover-release 2\n"},
      {"text after the end", Text("") + "x\n"},
      {"no end", Text("").substr(0, Text("").size() - 4)},
      {"an unknown field", Text("colour blue\n")},
      {"fields out of order", Text("file " + kHashA + " 1 a\nnotes late\n")},
      {"rollout beyond 100", Text("rollout 101\n")},
      {"rollout of 100, which is the line left out", Text("rollout 100\n")},
      {"rollout with a leading zero", Text("rollout 05\n")},
      {"next key too short", Text("next-key abcd\n")},
      {"next key in capitals", Text("next-key " + std::string(128, 'C') + "\n")},
      {"notes with a control character", Text("notes a\x01z\n")},
      {"notes that are no UTF-8", Text("notes \xff\n")},
      {"notes of one empty line", Text("notes \n")},
      {"hash in capitals", Text("file " + std::string(64, 'A') + " 1 a\n")},
      {"hash too short", Text("file " + std::string(62, 'a') + " 1 a\n")},
      {"size with a sign", Text("file " + kHashA + " +1 a\n")},
      {"size too large", Text("file " + kHashA + " 999999999999999999 a\n")},
      {"no path", Text(file + "\n")},
      {"absolute path", Text(file + "/etc/passwd\n")},
      {"a step up", Text(file + "../outside.exe\n")},
      {"a step up inside", Text(file + "a/../../outside.exe\n")},
      {"a dot", Text(file + "./a\n")},
      {"an empty name", Text(file + "a//b\n")},
      {"a backslash", Text(file + "a\\b\n")},
      {"a drive", Text(file + "C:x\n")},
      {"a trailing dot", Text(file + "a.\n")},
      {"a trailing blank", Text(file + "a \n")},
      {"a device name", Text(file + "sub/nul.txt\n")},
      {"a wildcard", Text(file + "a*\n")},
      {"a path that is no UTF-8", Text(file + "a\xc3\n")},
      {"files out of order", Text(file + "b\n" + file + "a\n")},
      {"a file twice", Text(file + "a\n" + file + "a\n")},
      {"one file in two spellings", Text(file + "App.exe\n" + file + "app.exe\n")},
  };
  for (const Case& c : cases) {
    Manifest m;
    std::string error;
    EXPECT_FALSE(ParseManifest(c.text, &m, &error)) << c.what;
    // The string is new for each case, so a message here comes from this very refusal.
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // Each pair holds a field's name and the whole line that replaces it. 2027 is no leap year, so
  // its 29 February does not exist; five version parts are refused, while the comparison test
  // below accepts four.
  const char* bad_headers[][2] = {
      {"app", "app .hidden"},
      {"app", "app a b"},
      {"channel", "channel "},
      {"version", "version 1."},
      {"version", "version 01"},
      {"version", "version 1.2.3.4.5"},
      {"version", "version v1"},
      {"expires", "expires 2027-02-29T00:00:00Z"},
      {"expires", "expires 2027-06-30 12:00:00"},
  };
  for (const auto& bad : bad_headers) {
    std::string text = Text("");
    const std::size_t at = text.find(std::string(bad[0]) + " ");
    // Replaces up to the line feed but not the line feed itself, so "version 2.0.1" becomes
    // "version 1." and the other lines stay as they were.
    text.replace(at, text.find('\n', at) - at, bad[1]);
    Manifest m;
    std::string error;
    EXPECT_FALSE(ParseManifest(text, &m, &error)) << bad[1];
  }
}

TEST(Manifest, VersionsCompareByTheirNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // Parts compare as numbers, so 1.10 is above 1.9, and a missing part counts as zero, so 1.0
  // equals 1 although the texts differ.
  const Case cases[] = {{"1", "2", -1},       {"1.10", "1.9", 1}, {"1.0", "1", 0},
                        {"2.0.0.1", "2", 1},  {"0.9.9", "1", -1}, {"10", "9.99", 1},
                        {"999999999", "1", 1}};
  for (const Case& c : cases) {
    EXPECT_TRUE(ValidVersion(c.a) && ValidVersion(c.b));
    EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " " << c.b;
    // Swapping the arguments must give the exact negative, which holds the result to -1, 0 or 1.
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.order) << c.b << " " << c.a;
  }
}

TEST(Manifest, TimesAndSignatureFilesRoundTrip) {
  // The epoch itself, a leap day in a century year divisible by 400, and the last second of a
  // four-digit year, which needs more than 32 bits.
  for (const char* text : {"1970-01-01T00:00:00Z", "2000-02-29T23:59:59Z", "2027-06-30T12:00:00Z",
                           "9999-12-31T23:59:59Z"}) {
    std::int64_t seconds = 0;
    ASSERT_TRUE(ParseUtcTime(text, &seconds)) << text;
    EXPECT_EQ(UtcTimeText(seconds), text);
  }
  const std::string signature(64, '\x5a');
  std::string read;
  ASSERT_TRUE(ParseSignature(SignatureText(signature), &read));
  EXPECT_EQ(read, signature);
  EXPECT_FALSE(ParseSignature(ToHex(signature), &read));           // no line feed
  EXPECT_FALSE(ParseSignature(ToHex(signature) + "\r\n", &read));  // a carriage return
  // 63 bytes give 126 digits: well-formed hex with its line feed, refused for its length alone.
  EXPECT_FALSE(ParseSignature(ToHex(signature.substr(1)) + "\n", &read));
}

TEST(Feed, SignedManifestIsCheckedOverItsExactBytesBeforeItIsRead) {
  std::string key, public_key, other_key, other_public;
  ASSERT_TRUE(MakeP256Key(&key, &public_key));
  ASSERT_TRUE(MakeP256Key(&other_key, &other_public));
  // Uses EXPECT_TRUE because ASSERT_TRUE returns without a value and would not compile in a lambda
  // that returns a string.
  auto sign = [](const std::string& private_key, const std::string& text) {
    std::string signature;
    EXPECT_TRUE(SignP256(private_key, text, &signature));
    return SignatureText(signature);
  };
  const std::string text = Text("file " + kHashA + " 1 a\n");
  std::string changed = text;
  // The tab also breaks the manifest's form. Expecting kBadSignature rather than kMalformed
  // therefore proves that the signature is checked before the text is parsed.
  changed[changed.find(" 1 a")] = '\t';
  struct Case {
    const char* what;
    std::string text, signature;
    std::vector<std::string> keys;
    Verdict verdict;
  };
  const Case cases[] = {
      {"good", text, sign(key, text), {public_key}, Verdict::kOk},
      {"good by the second key", text, sign(key, text), {other_public, public_key}, Verdict::kOk},
      {"another key", text, sign(other_key, text), {public_key}, Verdict::kBadSignature},
      {"a changed byte", changed, sign(key, text), {public_key}, Verdict::kBadSignature},
      {"no signature", text, "", {public_key}, Verdict::kBadSignature},
      {"signed garbage", "garbage\n", sign(key, "garbage\n"), {public_key}, Verdict::kMalformed},
  };
  for (const Case& c : cases) {
    SignedManifest out;
    EXPECT_EQ(CheckSignedText(c.text, c.signature, c.keys, &out), c.verdict) << c.what;
    if (c.verdict == Verdict::kOk) {
      // The signer is the key that matched, not the first one offered: the second case lists
      // other_public ahead of it.
      EXPECT_EQ(out.signer, public_key);
      EXPECT_EQ(out.text, text);
    }
  }

  Manifest m;
  std::string error;
  ASSERT_TRUE(ParseManifest(text, &m, &error));
  // The expiry time is exclusive: one second before it the release still counts, at that second it
  // has expired.
  EXPECT_EQ(CheckReleaseFor(m, "com.example.editor", "stable", m.expires - 1), Verdict::kOk);
  EXPECT_EQ(CheckReleaseFor(m, "com.example.editor", "stable", m.expires), Verdict::kExpired);
  // Time 0 lies long before the expiry, so only the application, or the channel in the next check,
  // can cause the refusal.
  EXPECT_EQ(CheckReleaseFor(m, "com.example.other", "stable", 0), Verdict::kOtherRelease);
  EXPECT_EQ(CheckReleaseFor(m, "com.example.editor", "beta", 0), Verdict::kOtherRelease);
}

}  // namespace
}  // namespace handover::release

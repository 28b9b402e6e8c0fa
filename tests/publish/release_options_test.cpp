// The options that become the manifest's expiry, rollout and notes.
#include "publish/release_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "release/manifest.h"

namespace handover::publish {
namespace {

// The tests hand this to ParseExpiry as the current time, so the results don't depend on the
// clock.
constexpr std::int64_t kNow = 1800000000;  // 2027-01-15T08:00:00Z
constexpr std::int64_t kDay = 86400;

TEST(PublishOptions, Expiry) {
  struct Case {
    const char* value;
    bool ok;
    std::int64_t expires;
  };
  // A value is either a count of days from 1 to 3653 or a full UTC time within the same span.
  // February 1st is 16 days and 16 hours after kNow: 1800000000 + 1440000 = 1801440000. The year
  // 2040 lies past the 3653 days, so it is refused like "3654".
  const Case cases[] = {
      {"1", true, kNow + kDay},
      {"90", true, kNow + 90 * kDay},
      {"3653", true, kNow + 3653 * kDay},
      {"2027-02-01T00:00:00Z", true, 1801440000},
      {"0", false, 0},
      {"3654", false, 0},
      {"1234567", false, 0},
      {"2027-01-15T08:00:00Z", false, 0},  // now: not in the future
      {"2020-01-01T00:00:00Z", false, 0},
      {"2040-01-01T00:00:00Z", false, 0},
      {"-1", false, 0},
      {"1.5", false, 0},
      {"2027-02-01", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    std::int64_t expires = 0;
    std::string problem;
    EXPECT_EQ(ParseExpiry(c.value, kNow, &expires, &problem), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(expires, c.expires) << c.value;
    } else {
      EXPECT_NE(problem.find("--expires"), std::string::npos) << c.value;
    }
  }
}

TEST(PublishOptions, Rollout) {
  for (const char* value : {"0", "1", "50", "100"}) {
    // Starts at -1 so that the "0" case passes only if the parser really stores a zero.
    int rollout = -1;
    std::string problem;
    ASSERT_TRUE(ParseRollout(value, &rollout, &problem)) << value;
    EXPECT_EQ(rollout, std::stoi(value));
  }
  // A plain std::stoi would read "5%" and " 5" as 5 and "0x10" as 0. The whole text has to be
  // digits.
  for (const char* value : {"101", "1000", "-1", "", "5%", "0x10", " 5"}) {
    int rollout = -1;
    std::string problem;
    EXPECT_FALSE(ParseRollout(value, &rollout, &problem)) << value;
  }
}

TEST(PublishOptions, Notes) {
  struct Case {
    std::string text;
    bool ok;
    std::string notes;
  };
  // Accepted notes lose a leading byte order mark and their trailing line ends, and CRLF becomes
  // LF. Tabs and blank lines inside stay. The last case is one byte over the limit.
  const Case cases[] = {
      {"Faster start.\n", true, "Faster start."},
      {"\xEF\xBB\xBFOne\r\nTwo\r\n\r\n", true, "One\nTwo"},
      {"One\n\n\tindented\n", true, "One\n\n\tindented"},
      {"caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"", true, ""},
      {"\n\n", true, ""},
      {"bell\a", false, ""},
      {"lone\rreturn", false, ""},
      {"caf\xE9", false, ""},  // Latin-1, not UTF-8
      {std::string(release::kMostNotesBytes + 1, 'x'), false, ""},
  };
  for (const Case& c : cases) {
    // Starts with a text, so the cases that expect empty notes show that the output was
    // overwritten.
    std::string notes = "unchanged", problem;
    EXPECT_EQ(NotesFromText(c.text, &notes, &problem), c.ok) << c.text.substr(0, 40);
    if (c.ok) {
      EXPECT_EQ(notes, c.notes);
    }
  }
}

}  // namespace
}  // namespace handover::publish

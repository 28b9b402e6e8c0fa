// The commit's settings in a struct that starts with its size: which sizes
// a program may give and what each leaves at its default, and the settings
// reaching the helper and the wait.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "client/client_fixture.h"
#include "handover/client.h"
#include "os/test/fake_processes.h"

namespace handover {
namespace {

using testutil::AppFixture;

constexpr std::size_t kKnown = sizeof(handover_commit_options);
constexpr std::size_t kTimeoutEnd =
    offsetof(handover_commit_options, timeout_ms) + sizeof(unsigned);
constexpr std::size_t kRetryEnd =
    offsetof(handover_commit_options, retry_budget_ms) + sizeof(unsigned);

struct SizeCase {
  const char* name;
  std::size_t size;
  bool usable;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

const SizeCase kSizes[] = {
    {"Zero", 0, false},
    {"ShorterThanItsSizeField", sizeof(std::size_t) - 1, false},
    {"TheSizeFieldAlone", sizeof(std::size_t), true},
    {"EndingInsideTheTimeout", sizeof(std::size_t) + 2, false},
    {"UpToTheTimeout", kTimeoutEnd, true},
    {"UpToTheRetryBudget", kRetryEnd, true},
    {"EndingInsideAReservedSlot", kKnown - 1, false},
    {"OneReservedSlotShort", kKnown - sizeof(void*), true},
    {"Known", kKnown, true},
    {"ALaterVersions", kKnown + 24, true},
    {"TheLargestALaterVersionMayBe", 1024, true},
    {"LargerStill", 1025, false},
};

class OptionsSize : public ::testing::TestWithParam<SizeCase> {};

// The defaults for the settings within the size, zero for a later
// version's settings past the known ones, and nothing written past the size.
TEST_P(OptionsSize, InitGivesTheDefaultsWithinTheSize) {
  const SizeCase& c = GetParam();
  std::vector<unsigned char> bytes(1100, 0xAB);
  auto* options = reinterpret_cast<handover_commit_options*>(bytes.data());
  const handover_status status = handover_commit_options_init(options, c.size);
  if (!c.usable) {
    EXPECT_EQ(status, HANDOVER_ERROR_ARGUMENT);
    EXPECT_EQ(bytes, std::vector<unsigned char>(1100, 0xAB));
    return;
  }
  ASSERT_EQ(status, HANDOVER_OK);
  EXPECT_EQ(options->size, c.size);
  handover_commit_options defaults = HANDOVER_COMMIT_OPTIONS_INIT;
  defaults.size = c.size;
  const std::size_t compared = std::min(c.size, kKnown);
  EXPECT_EQ(std::memcmp(options, &defaults, compared), 0);
  for (std::size_t i = compared; i < bytes.size(); ++i) {
    ASSERT_EQ(bytes[i], i < c.size ? 0 : 0xAB) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, OptionsSize, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommitOptions, DefaultsAreTheDocumentedOnes) {
  const handover_commit_options options = HANDOVER_COMMIT_OPTIONS_INIT;
  EXPECT_EQ(options.size, kKnown);
  EXPECT_EQ(options.timeout_ms, 10000u);
  EXPECT_EQ(options.retry_budget_ms, 5000u);
  for (const void* slot : options.reserved) EXPECT_EQ(slot, nullptr);
}

// A struct as a program passes it: the settings of these headers, then
// `extra` bytes of a later version's.
struct Passed {
  handover_commit_options options = HANDOVER_COMMIT_OPTIONS_INIT;
  unsigned char later[16] = {};
};

struct CommitCase {
  const char* name;
  void (*prepare)(Passed*);  // null: no options at all
  handover_status status;    // TIMEOUT: committed (the stand-in helper never ends us)
  const char* retry;         // HANDOVER_RETRY_MS as the helper gets it
  unsigned timeout_ms;       // the commit's wait
};

void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.name; }

const CommitCase kCommits[] = {
    {"NoOptions", nullptr, HANDOVER_ERROR_TIMEOUT, "5000", 10000},
    {"Defaults", [](Passed*) {}, HANDOVER_ERROR_TIMEOUT, "5000", 10000},
    {"AnotherBudgetAndTimeout",
     [](Passed* p) {
       p->options.retry_budget_ms = 300;
       p->options.timeout_ms = 25;
     },
     HANDOVER_ERROR_TIMEOUT, "300", 25},
    {"NoRetries", [](Passed* p) { p->options.retry_budget_ms = 0; }, HANDOVER_ERROR_TIMEOUT, "0",
     10000},
    {"TheLongestBudget",
     [](Passed* p) { p->options.retry_budget_ms = HANDOVER_LONGEST_RETRY_BUDGET_MS; },
     HANDOVER_ERROR_TIMEOUT, "60000", 10000},
    {"WaitingForEver", [](Passed* p) { p->options.timeout_ms = HANDOVER_WAIT_FOREVER; },
     HANDOVER_ERROR_TIMEOUT, "5000", HANDOVER_WAIT_FOREVER},
    // An older program's struct: what lies past its size is not read.
    {"BudgetPastTheSize",
     [](Passed* p) {
       p->options.size = kTimeoutEnd;
       p->options.timeout_ms = 40;
       p->options.retry_budget_ms = 123;
       p->options.reserved[0] = p;
     },
     HANDOVER_ERROR_TIMEOUT, "5000", 40},
    {"EverythingPastTheSize",
     [](Passed* p) {
       p->options.size = sizeof(std::size_t);
       p->options.timeout_ms = 40;
     },
     HANDOVER_ERROR_TIMEOUT, "5000", 10000},
    {"ALaterVersionsSettingsUnset", [](Passed* p) { p->options.size = sizeof(Passed); },
     HANDOVER_ERROR_TIMEOUT, "5000", 10000},
    {"ALaterVersionsSettingSet",
     [](Passed* p) {
       p->options.size = sizeof(Passed);
       p->later[15] = 1;
     },
     HANDOVER_ERROR_ARGUMENT, nullptr, 0},
    {"BudgetTooLong",
     [](Passed* p) { p->options.retry_budget_ms = HANDOVER_LONGEST_RETRY_BUDGET_MS + 1; },
     HANDOVER_ERROR_ARGUMENT, nullptr, 0},
    {"AReservedSlotSet", [](Passed* p) { p->options.reserved[7] = p; }, HANDOVER_ERROR_ARGUMENT,
     nullptr, 0},
    {"SizeZero", [](Passed* p) { p->options.size = 0; }, HANDOVER_ERROR_ARGUMENT, nullptr, 0},
    {"SizeInsideASetting", [](Passed* p) { p->options.size = kRetryEnd - 1; },
     HANDOVER_ERROR_ARGUMENT, nullptr, 0},
};

class CommitWithOptions : public ::testing::TestWithParam<CommitCase> {};

TEST_P(CommitWithOptions, TheSettingsReachTheHelperAndTheWait) {
  const CommitCase& c = GetParam();
  AppFixture f;
  handover_update* update = nullptr;
  ASSERT_EQ(f.Stage(&update), HANDOVER_OK);
  const testutil::Tree staged = f.Snapshot();
  Passed passed;
  if (c.prepare != nullptr) c.prepare(&passed);
  const handover_commit_options* options = c.prepare != nullptr ? &passed.options : nullptr;
  EXPECT_EQ(handover_commit_with_options(update, f.HelperSource().c_str(), "App.exe", options),
            c.status);
  if (c.retry == nullptr) {
    // Refused before anything was written: the update can still commit.
    EXPECT_TRUE(fake::ProcessLog().started_programs.empty());
    EXPECT_EQ(f.Snapshot(), staged);
    EXPECT_EQ(handover_commit(update, f.HelperSource().c_str(), "App.exe", 0),
              HANDOVER_ERROR_TIMEOUT);
  } else {
    EXPECT_EQ(f.HelperEnvironment()["HANDOVER_RETRY_MS"], c.retry);
    EXPECT_EQ(fake::ProcessLog().waits, std::vector<unsigned>{c.timeout_ms});
  }
  handover_abort(update);
}

INSTANTIATE_TEST_SUITE_P(Options, CommitWithOptions, ::testing::ValuesIn(kCommits),
                         [](const auto& info) { return std::string(info.param.name); });

// The call by position is the options' call with its timeout and every
// other setting at its default; the wide twin takes the same settings.
TEST(CommitWithOptions, ThePositionalAndWideCallsTakeTheSameWay) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "positional");
    AppFixture f;
    handover_update* update = nullptr;
    ASSERT_EQ(f.Stage(&update), HANDOVER_OK);
    if (wide) {
      handover_commit_options options = HANDOVER_COMMIT_OPTIONS_INIT;
      options.retry_budget_ms = 700;
      options.timeout_ms = 9;
      const std::string source = f.HelperSource();
      const std::wstring helper(source.begin(), source.end());
      EXPECT_EQ(handover_commit_with_options_w(update, helper.c_str(), L"App.exe", &options),
                HANDOVER_ERROR_TIMEOUT);
    } else {
      EXPECT_EQ(handover_commit(update, f.HelperSource().c_str(), "App.exe", 9),
                HANDOVER_ERROR_TIMEOUT);
    }
    EXPECT_EQ(f.HelperEnvironment()["HANDOVER_RETRY_MS"], wide ? "700" : "5000");
    EXPECT_EQ(fake::ProcessLog().waits, std::vector<unsigned>{9});
    handover_abort(update);
  }
}

}  // namespace
}  // namespace handover

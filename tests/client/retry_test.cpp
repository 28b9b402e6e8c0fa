// A file held for a moment is waited out: the helper, asked to by the
// library's environment, tries a refused rename again with growing pauses,
// for a few seconds in all, before the swap counts as failed.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "client/client_fixture.h"
#include "handover/client.h"
#include "os/os.h"
#include "os/test/fake_processes.h"
#include "os/test/fault_injection.h"

namespace handover {
namespace {

using fake::FaultPlan;
using testutil::AppFixture;

const int kHeld = testutil::HeldFileError();
constexpr int kGone = 2;
constexpr long kForGood = LONG_MAX;

struct Case {
  const char* name;
  const char* file;  // the first path of the refused renames, relative
  long refusals;     // how many times in a row
  int error;
  const char* retry;  // HANDOVER_RETRY_MS as the helper gets it; null: as the library sets it
  handover_outcome outcome;
  std::vector<unsigned> pauses;  // after the fixed second
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"TargetHeldThreeTimes", "data.txt", 3, kHeld, nullptr, HANDOVER_APPLIED, {50, 100, 200}},
    {"StagedFileHeldTwice", "data.txt.~up", 2, kHeld, nullptr, HANDOVER_APPLIED, {50, 100}},
    // Five seconds in all, the last pause cut to fit.
    {"TargetHeldForGood",
     "data.txt",
     kForGood,
     kHeld,
     nullptr,
     HANDOVER_ROLLED_BACK,
     {50, 100, 200, 400, 800, 1000, 1000, 1000, 450}},
    {"RefusedForAnotherReason", "data.txt", 1, kGone, nullptr, HANDOVER_ROLLED_BACK, {}},
    {"AskedForLess", "data.txt", kForGood, kHeld, "300", HANDOVER_ROLLED_BACK, {50, 100, 150}},
    {"AskedForNothing", "data.txt", 1, kHeld, "0", HANDOVER_ROLLED_BACK, {}},
    {"NotANumber", "data.txt", 1, kHeld, "5s", HANDOVER_ROLLED_BACK, {}},
    {"NoVariable", "data.txt", 1, kHeld, "", HANDOVER_ROLLED_BACK, {}},
};

class Retry : public ::testing::TestWithParam<Case> {};

TEST_P(Retry, WaitsOutAHeldFileForABoundedTime) {
  const Case& c = GetParam();
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  FaultPlan plan;
  plan.kinds = fake::kRenameNoReplace;
  plan.k = 1;
  plan.count = c.refusals;
  plan.error = c.error;
  plan.path = f.Path(c.file);
  fake::SetFaultPlan(plan);
  if (c.retry == nullptr) {
    f.RunHelperProgram();
  } else {
    std::map<std::string, std::string> environment = f.HelperEnvironment();
    if (*c.retry == '\0') {
      environment.erase("HANDOVER_RETRY_MS");
    } else {
      environment["HANDOVER_RETRY_MS"] = c.retry;
    }
    f.RunHelperProgramWith(environment);
  }
  fake::SetFaultPlan(FaultPlan());
  std::vector<unsigned> pauses = f.HelperLog().pauses;
  ASSERT_FALSE(pauses.empty());
  EXPECT_EQ(pauses.front(), 1000u);
  pauses.erase(pauses.begin());
  EXPECT_EQ(pauses, c.pauses);
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  ASSERT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, c.outcome) << handover_outcome_text(outcome);
  if (c.outcome == HANDOVER_APPLIED) {
    EXPECT_EQ(f.UserFiles(), AppFixture::NewTree());
  } else {
    EXPECT_EQ(handover_reason_step(), HANDOVER_STEP_BACKUP);
    EXPECT_EQ(handover_reason_system_error(), c.error);
    EXPECT_EQ(f.UserFiles(), AppFixture::OldTree());
  }
}

INSTANTIATE_TEST_SUITE_P(Client, Retry, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The time is the whole run's: a second held file gets what the first
// left of it.
TEST(RetryBudget, IsSharedByEveryFileOfTheRun) {
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  // App.exe is swapped before lib/core.dll.
  FaultPlan plan;
  plan.kinds = fake::kRenameNoReplace;
  plan.k = 1;
  plan.count = kForGood;
  plan.error = kHeld;
  plan.path = f.Path("lib/core.dll");
  FaultPlan first = plan;
  first.count = 5;  // 50 + 100 + 200 + 400 + 800 ms
  first.path = f.Path("App.exe");
  fake::SetFaultPlans({first, plan});
  f.RunHelperProgram();
  fake::SetFaultPlan(FaultPlan());
  const std::vector<unsigned>& pauses = f.HelperLog().pauses;
  EXPECT_EQ(std::accumulate(pauses.begin(), pauses.end(), 0u), 1000u + 5000u);
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  ASSERT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_ROLLED_BACK);
  EXPECT_EQ(handover_reason_step(), HANDOVER_STEP_BACKUP);
  std::vector<char> target(4096);
  ASSERT_EQ(handover_reason_target(target.data(), target.size(), nullptr), HANDOVER_OK);
  EXPECT_EQ(std::string(target.data()), f.Path("lib/core.dll"));
}

// The helper takes the variables out of its environment: neither the
// application it starts again nor the script inherits them.
TEST(RetryBudget, VariablesAreNotPassedOn) {
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  const std::map<std::string, std::string> given = f.HelperEnvironment();
  EXPECT_EQ(given.count("HANDOVER_REPORT"), 1u);
  EXPECT_EQ(given.at("HANDOVER_RETRY_MS"), "5000");
  f.RunHelperProgram();
  EXPECT_EQ(f.HelperEnvironmentAtItsEnd().count("HANDOVER_REPORT"), 0u);
  EXPECT_EQ(f.HelperEnvironmentAtItsEnd().count("HANDOVER_RETRY_MS"), 0u);
}

}  // namespace
}  // namespace handover

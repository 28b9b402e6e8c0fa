// The application always comes back: started by the library, the helper
// tries a refused start of the application again for a bounded time, and a
// start that never worked is named by the next finish's reason, whatever
// the outcome.
#include <gtest/gtest.h>

#include <map>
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

const int kHeld = IsFileLockError(32) ? 32 : 26;  // a sharing violation, ETXTBSY
constexpr int kGone = 2;
const std::vector<unsigned> kWholeBudget = {50, 100, 200, 400, 800, 1000, 1000, 1000, 450};

struct Case {
  const char* name;
  int refusals;  // of the relaunch; -1: every one
  int error;
  bool data_held;     // data.txt cannot go to its backup name: a roll-back
  const char* retry;  // HANDOVER_RETRY_MS as the helper gets it; null: as the library sets it
  handover_outcome outcome;
  std::size_t starts;            // of the application, refused ones included
  std::vector<unsigned> pauses;  // of the relaunch, after the fixed second
  handover_step step;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"Started", 0, 0, false, nullptr, HANDOVER_APPLIED, 1, {}, HANDOVER_STEP_NONE},
    {"HeldTwice", 2, kHeld, false, nullptr, HANDOVER_APPLIED, 3, {50, 100}, HANDOVER_STEP_NONE},
    {"HeldForGood", -1, kHeld, false, nullptr, HANDOVER_APPLIED, 10, kWholeBudget,
     HANDOVER_STEP_RELAUNCH},
    // The relaunch has a budget of its own: the swaps used all of theirs.
    {"HeldForGoodAfterARollBack", -1, kHeld, true, nullptr, HANDOVER_ROLLED_BACK, 10, kWholeBudget,
     HANDOVER_STEP_RELAUNCH},
    {"RefusedForAnotherReason",
     1,
     kGone,
     false,
     nullptr,
     HANDOVER_APPLIED,
     1,
     {},
     HANDOVER_STEP_RELAUNCH},
    {"AskedForNothing", 1, kHeld, false, "0", HANDOVER_APPLIED, 1, {}, HANDOVER_STEP_RELAUNCH},
    // Started the raw way: one start, whatever comes of it, and no report.
    {"NoVariables", -1, kHeld, false, "", HANDOVER_APPLIED, 1, {}, HANDOVER_STEP_NONE},
};

class Relaunch : public ::testing::TestWithParam<Case> {};

TEST_P(Relaunch, IsTriedAgainForABoundedTimeAndNamedWhenItNeverWorked) {
  const Case& c = GetParam();
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  std::map<std::string, std::string> environment = f.HelperEnvironment();
  if (c.retry != nullptr && *c.retry == '\0') {
    environment.clear();
  } else if (c.retry != nullptr) {
    environment["HANDOVER_RETRY_MS"] = c.retry;
  }
  if (c.data_held) {
    fake::SetFaultPlan(
        testutil::Always(fake::kRenameNoReplace, f, "data.txt", testutil::HeldFileError()));
  }
  f.RefuseRelaunch(c.refusals, c.error);
  f.RunHelperProgramWith(environment);
  fake::SetFaultPlan(FaultPlan());

  const fake::FakeProcessLog& helper = f.HelperLog();
  EXPECT_EQ(helper.shell_targets, std::vector<std::string>(c.starts, f.Path("App.exe")));
  // The pauses after the fixed second: the swaps' waits, then the relaunch's.
  std::vector<unsigned> pauses(helper.pauses.begin() + 1, helper.pauses.end());
  if (c.data_held) pauses.erase(pauses.begin(), pauses.begin() + kWholeBudget.size());
  EXPECT_EQ(pauses, c.pauses);
  // The helper's script was started all the same.
  EXPECT_EQ(helper.script_command_lines.size(), 1u);

  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  ASSERT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, c.outcome) << handover_outcome_text(outcome);
  EXPECT_EQ(handover_reason_step(), c.step) << handover_step_text(handover_reason_step());
  std::vector<char> target(4096);
  ASSERT_EQ(handover_reason_target(target.data(), target.size(), nullptr), HANDOVER_OK);
  if (c.step == HANDOVER_STEP_RELAUNCH) {
    EXPECT_EQ(handover_reason_system_error(), c.error);
    EXPECT_EQ(std::string(target.data()), f.Path("App.exe"));
  } else {
    EXPECT_EQ(handover_reason_system_error(), 0);
    EXPECT_STREQ(target.data(), "");
  }
  EXPECT_EQ(f.UserFiles(),
            c.outcome == HANDOVER_APPLIED ? AppFixture::NewTree() : AppFixture::OldTree());

  // Kept with the outcome: a finish run again by another process (this one
  // ended without confirming) names the same reason.
  f.NextProcess();
  ASSERT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, c.outcome);
  EXPECT_EQ(handover_reason_step(), c.step);
}

INSTANTIATE_TEST_SUITE_P(Client, Relaunch, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace handover

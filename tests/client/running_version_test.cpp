// The outcome goes to the version it concerns: a process that runs an
// executable of the update which the outcome did not leave in place (an
// instance of the old version started during the helper's wait) is told so
// and takes nothing; the version in place still gets the outcome.
#include <gtest/gtest.h>

#include <string>

#include "client/client_fixture.h"
#include "handover/client.h"
#include "os/os.h"
#include "os/test/fault_injection.h"

namespace handover {
namespace {

using fake::FaultPlan;
using testutil::AppFixture;

// Which file the first process to finish runs.
enum class Runs { kOldApp, kNewApp, kOtherFile, kUnknown };

struct Case {
  const char* name;
  bool data_held;  // data.txt cannot go to its backup name: a roll-back
  Runs first;
  handover_status first_status;
  handover_outcome outcome;  // the update's, as the version in place gets it
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"OldInstanceAfterApplied", false, Runs::kOldApp, HANDOVER_ERROR_VERSION_REPLACED,
     HANDOVER_APPLIED},
    {"NewInstanceAfterApplied", false, Runs::kNewApp, HANDOVER_OK, HANDOVER_APPLIED},
    // Started between the swap of the executable and the roll-back.
    {"NewInstanceAfterARollBack", true, Runs::kNewApp, HANDOVER_ERROR_VERSION_REPLACED,
     HANDOVER_ROLLED_BACK},
    {"OldInstanceAfterARollBack", true, Runs::kOldApp, HANDOVER_OK, HANDOVER_ROLLED_BACK},
    // A program that is none of the update's files (an interpreter, a host).
    {"OtherProgram", false, Runs::kOtherFile, HANDOVER_OK, HANDOVER_APPLIED},
    {"RunningFileNotKnown", false, Runs::kUnknown, HANDOVER_OK, HANDOVER_APPLIED},
};

class RunningVersion : public ::testing::TestWithParam<Case> {};

TEST_P(RunningVersion, OnlyTheVersionInPlaceTakesTheOutcome) {
  const Case& c = GetParam();
  AppFixture f;
  const FileIdentity old_app = FileIdentityOf(f.Path("App.exe"));
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  const FileIdentity new_app = FileIdentityOf(f.Path("App.exe.~up"));
  if (c.data_held) {
    fake::SetFaultPlan(
        testutil::Always(fake::kRenameNoReplace, f, "data.txt", testutil::HeldFileError()));
  }
  f.RunHelperProgram();
  fake::SetFaultPlan(FaultPlan());
  const FileIdentity in_place = c.outcome == HANDOVER_APPLIED ? new_app : old_app;
  switch (c.first) {
    case Runs::kOldApp:
      f.RunsExecutable(old_app);
      break;
    case Runs::kNewApp:
      f.RunsExecutable(new_app);
      break;
    case Runs::kOtherFile:
      f.RunsExecutable(FileIdentityOf(f.Path("keep.txt")));
      break;
    case Runs::kUnknown:
      break;
  }

  handover_outcome outcome = HANDOVER_DAMAGED_JOURNAL;
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), c.first_status)
      << handover_status_text(handover_finish(f.AppDir().c_str(), &outcome));
  // The files are repaired whoever finishes.
  EXPECT_EQ(f.UserFiles(),
            c.outcome == HANDOVER_APPLIED ? AppFixture::NewTree() : AppFixture::OldTree());
  if (c.first_status == HANDOVER_OK) {
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(handover_confirm(f.AppDir().c_str()), HANDOVER_OK);
    return;
  }
  EXPECT_EQ(outcome, HANDOVER_NOTHING_PENDING);
  EXPECT_EQ(handover_reason_step(), HANDOVER_STEP_NONE);
  // Asked again, it is told the same; its confirm takes nothing either.
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_ERROR_VERSION_REPLACED);
  EXPECT_EQ(handover_confirm(f.AppDir().c_str()), HANDOVER_OK);

  // The version in place gets the outcome, once.
  f.NextProcess();
  f.RunsExecutable(in_place);
  ASSERT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, c.outcome);
  if (c.outcome == HANDOVER_ROLLED_BACK) {
    EXPECT_EQ(handover_reason_step(), HANDOVER_STEP_BACKUP);
  }
  EXPECT_EQ(handover_confirm(f.AppDir().c_str()), HANDOVER_OK);
  f.NextProcess();
  ASSERT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_NOTHING_PENDING);
}

INSTANTIATE_TEST_SUITE_P(Client, RunningVersion, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace handover

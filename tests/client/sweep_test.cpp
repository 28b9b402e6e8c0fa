// Crashes and failures anywhere in either program: the helper's transaction
// and the library's staging and commit stopped at every call, and finishing
// itself stopped or failed at every call and run again. Whatever happens, the
// directory ends as exactly the old or exactly the new version, with none
// of the update's own files left.
#include <gtest/gtest.h>

#include <string>

#include "client/client_fixture.h"
#include "handover/client.h"
#include "os/test/fake_processes.h"
#include "os/test/fault_injection.h"

namespace handover {
namespace {

using fake::FaultAction;
using fake::FaultPlan;
using testutil::AppFixture;
using testutil::Tree;

const Tree kOld = AppFixture::OldTree();
const Tree kNew = AppFixture::NewTree();

// Finishes without faults and checks the end: old or new, and an outcome
// that says which.
void ExpectOldOrNew(AppFixture& f, const std::string& where) {
  fake::SetFaultPlan(FaultPlan());
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  ASSERT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK) << where;
  const Tree now = f.Snapshot();
  if (outcome == HANDOVER_APPLIED) {
    EXPECT_EQ(now, kNew) << where << "\n" << testutil::Describe(now);
  } else {
    EXPECT_NE(outcome, HANDOVER_NOTHING_PENDING) << where;
    EXPECT_EQ(now, kOld) << where << " " << handover_outcome_text(outcome) << "\n"
                         << testutil::Describe(now);
  }
}

TEST(CrashSweep, HelperStoppedAtEveryCall) {
  for (long k = 1;; ++k) {
    AppFixture f;
    ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
    fake::SetFaultPlan({fake::kFileSystemCalls, k, FaultAction::kStop});
    f.RunHelper();
    const bool stopped = fake::FaultHappened();
    ExpectOldOrNew(f, "helper stopped at call " + std::to_string(k));
    if (!stopped) break;
  }
}

TEST(CrashSweep, HelperCallFailingAtEveryCall) {
  for (long k = 1;; ++k) {
    AppFixture f;
    ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
    fake::SetFaultPlan({fake::kFileSystemCalls, k, FaultAction::kFail});
    f.RunHelper();
    const bool failed = fake::FaultHappened();
    ExpectOldOrNew(f, "helper call " + std::to_string(k) + " failed");
    if (!failed) break;
  }
}

// A swap that really fails (the staged file cannot take the target's
// name): the helper rolls back, and the library takes out what it added.
TEST(CrashSweep, FailingSwapEndsRolledBackWithTheOldTree) {
  long k = 0;
  {
    AppFixture clean;
    ASSERT_EQ(clean.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
    fake::SetFaultPlan({fake::kRenameNoReplace, 1000000, FaultAction::kFail});
    const std::size_t first = fake::RecordedCalls().size();
    clean.RunHelper();
    long renames = 0;
    for (std::size_t i = first; i < fake::RecordedCalls().size(); ++i) {
      const fake::CallRecord& call = fake::RecordedCalls()[i];
      if (call.kind != fake::kRenameNoReplace) continue;
      ++renames;
      if (call.path == clean.Path("lib/core.dll.~up")) k = renames;
    }
  }
  ASSERT_GT(k, 0);
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  fake::SetFaultPlan({fake::kRenameNoReplace, k, FaultAction::kFail});
  f.RunHelper();
  fake::SetFaultPlan(FaultPlan());
  // The helper kept the file that the update added.
  EXPECT_EQ(f.Snapshot().count("plugins/extra/new.dat"), 1u);
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  ASSERT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_ROLLED_BACK);
  EXPECT_EQ(f.Snapshot(), kOld) << testutil::Describe(f.Snapshot());
}

// The application itself dies in the middle of its commit; if the helper
// was let run by then, it does its part.
TEST(CrashSweep, CommitStoppedAtEveryCall) {
  for (long k = 1;; ++k) {
    AppFixture f;
    handover_update* update = nullptr;
    ASSERT_EQ(f.Stage(&update), HANDOVER_OK);
    fake::SetFaultPlan({fake::kClientCalls, k, FaultAction::kStop});
    handover_commit(update, f.HelperSource().c_str(), "App.exe", 0);
    handover_abort(update);
    const bool stopped = fake::FaultHappened();
    const bool helper_runs = fake::ProcessLog().resumed > 0;
    fake::SetFaultPlan(FaultPlan());
    if (helper_runs) f.RunHelper();
    ExpectOldOrNew(f, "commit stopped at call " + std::to_string(k));
    if (!stopped) break;
  }
}

// The application dies, or one of its calls fails, anywhere while it
// begins and stages: the journal names everything before it is written, so
// finishing (or the abort of an update whose call failed) leaves exactly
// the old version.
TEST(CrashSweep, StagingStoppedOrFailingAtEveryCall) {
  for (FaultAction action : {FaultAction::kStop, FaultAction::kFail}) {
    for (long k = 1;; ++k) {
      const std::string where = std::string(action == FaultAction::kStop ? "stopped" : "failed") +
                                " at call " + std::to_string(k) + " of staging";
      AppFixture f;
      // A directory that cannot be removed stays, as one that holds someone
      // else's file does.
      const unsigned kinds = action == FaultAction::kStop
                                 ? fake::kClientCalls
                                 : fake::kClientCalls & ~fake::kRemoveEmptyDirectory;
      fake::SetFaultPlan({kinds, k, action});
      handover_update* update = nullptr;
      f.Stage(&update);
      const bool hit = fake::FaultHappened();
      // A process that died does nothing more: its abort has no effect. An
      // update whose call failed is aborted as usual.
      if (action == FaultAction::kFail || !hit) fake::SetFaultPlan(FaultPlan());
      handover_abort(update);
      fake::SetFaultPlan(FaultPlan());
      handover_outcome outcome = HANDOVER_APPLIED;
      ASSERT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK) << where;
      EXPECT_TRUE(outcome == HANDOVER_NOTHING_PENDING || outcome == HANDOVER_NOT_STARTED)
          << where << ": " << handover_outcome_text(outcome);
      EXPECT_EQ(f.Snapshot(), kOld) << where << "\n" << testutil::Describe(f.Snapshot());
      if (!hit) break;
    }
  }
}

// How the helper's run ended before finishing starts.
struct HelperEnd {
  const char* name;
  FaultPlan plan;
};

void PrintTo(const HelperEnd& end, std::ostream* os) { *os << end.name; }

class FinishSweep : public ::testing::TestWithParam<HelperEnd> {};

TEST_P(FinishSweep, StoppedOrFailingAtEveryCallThenRunAgainReachesTheSameEnd) {
  const HelperEnd& end = GetParam();
  auto prepare = [&](AppFixture& f) {
    ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
    fake::SetFaultPlan(end.plan);
    f.RunHelper();
    fake::SetFaultPlan(FaultPlan());
  };
  handover_outcome expected = HANDOVER_NOTHING_PENDING;
  Tree expected_tree;
  {
    AppFixture f;
    prepare(f);
    ASSERT_EQ(f.FinishAndConfirm(&expected), HANDOVER_OK);
    expected_tree = f.Snapshot();
    EXPECT_TRUE(expected_tree == kOld || expected_tree == kNew);
  }
  for (FaultAction action : {FaultAction::kStop, FaultAction::kFail}) {
    for (long k = 1;; ++k) {
      const std::string where = std::string(action == FaultAction::kStop ? "stopped" : "failed") +
                                " at call " + std::to_string(k);
      AppFixture f;
      prepare(f);
      // A directory that cannot be removed stays, as one that holds someone
      // else's file does; every other failure is repaired at the next start.
      const unsigned kinds = action == FaultAction::kStop
                                 ? fake::kClientCalls
                                 : fake::kClientCalls & ~fake::kRemoveEmptyDirectory;
      fake::SetFaultPlan({kinds, k, action});
      // Every outcome reported along the way must be the one.
      int reports = 0;
      handover_outcome outcome = HANDOVER_NOTHING_PENDING;
      if (handover_finish(f.AppDir().c_str(), &outcome) == HANDOVER_OK &&
          outcome != HANDOVER_NOTHING_PENDING) {
        EXPECT_EQ(outcome, expected) << where;
        ++reports;
      }
      const bool hit = fake::FaultHappened();
      fake::SetFaultPlan(FaultPlan());
      // A finish stopped anywhere: the process died, and the next one is
      // told the same outcome, however far the first one got.
      if (action == FaultAction::kStop && hit) {
        f.NextProcess();
        reports = 0;
      }
      // Started again until nothing is left to do; told once.
      bool done = false;
      for (int run = 0; run < 3 && !done; ++run) {
        handover_status status = handover_finish(f.AppDir().c_str(), &outcome);
        ASSERT_EQ(status, HANDOVER_OK) << where;
        if (outcome == HANDOVER_NOTHING_PENDING) {
          done = true;
        } else {
          EXPECT_EQ(outcome, expected) << where;
          ++reports;
        }
      }
      EXPECT_TRUE(done) << where;
      EXPECT_EQ(reports, 1) << where;
      EXPECT_EQ(handover_confirm(f.AppDir().c_str()), HANDOVER_OK) << where;
      EXPECT_EQ(f.Snapshot(), expected_tree) << where << "\n" << testutil::Describe(f.Snapshot());
      if (!hit) break;
    }
  }
}

const HelperEnd kHelperEnds[] = {
    {"Complete", FaultPlan()},
    {"StoppedMidway", {fake::kRenameNoReplace, 4, FaultAction::kStop}},
    {"SwapFailed", {fake::kRenameNoReplace, 6, FaultAction::kFail}},
    {"NeverStarted", {fake::kFileSystemCalls, 1, FaultAction::kStop}},
};

INSTANTIATE_TEST_SUITE_P(Client, FinishSweep, ::testing::ValuesIn(kHelperEnds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace handover

// Crashes and failures anywhere in either program: the helper's transaction
// and the library's staging and commit stopped at every call, and finishing
// itself stopped or failed at every call and run again; every crash
// followed by a first finish that crashes at each of its calls; a second
// instance of the application started at every call of the first one's
// update. Whatever happens, the directory ends as exactly the old or
// exactly the new version, with none of the update's own files left, and
// the outcome that says which is reported once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "client/client_fixture.h"
#include "client/update_parts.h"
#include "handover/client.h"
#include "os/test/fake_processes.h"
#include "os/test/fault_injection.h"

namespace handover {
namespace {

using fake::FaultAction;
using fake::FaultPlan;
using testutil::AppFixture;
using testutil::kChangingCalls;
using testutil::Named;
using testutil::Tree;
// Where the first crash happens.
using Crash = testutil::UpdatePart;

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
      const fake::CallKinds kinds = action == FaultAction::kStop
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

// The application dies anywhere in its abort while a copy of an earlier
// journal lies under the journal's temporary name (a rewrite that never
// ended, held open by another program when begin tried to remove it): the
// journal goes last, so no crash leaves the copy alone, to be taken for the
// journal, and the earlier outcome is never reported again.
TEST(CrashSweep, AbortStoppedAtEveryCallBesideAStaleJournalCopy) {
  for (long k = 1;; ++k) {
    const std::string where = "abort stopped at call " + std::to_string(k);
    AppFixture f;
    const std::string journal = f.Path("~handover.journal");
    ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
    f.RunHelper();
    handover_outcome outcome = HANDOVER_NOTHING_PENDING;
    ASSERT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
    ASSERT_EQ(outcome, HANDOVER_APPLIED);
    const std::string earlier = testutil::ReadBytes(journal).value_or("");
    ASSERT_EQ(handover_confirm(f.AppDir().c_str()), HANDOVER_OK);
    f.NextProcess();
    handover_update* update = nullptr;
    ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
    ASSERT_EQ(handover_stage_bytes(update, f.Path("keep.txt").c_str(), "new", 3), HANDOVER_OK);
    testutil::WriteBytes(journal + ".~tmp", earlier);
    fake::SetFaultPlan({fake::kClientCalls, k, FaultAction::kStop});
    handover_abort(update);
    const bool stopped = fake::FaultHappened();
    fake::SetFaultPlan(FaultPlan());
    f.NextProcess();
    ASSERT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK) << where;
    EXPECT_NE(outcome, HANDOVER_APPLIED) << where << ": the earlier outcome reported again";
    EXPECT_EQ(f.Snapshot(), kNew) << where << "\n" << testutil::Describe(f.Snapshot());
    if (!stopped || HasFailure()) break;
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
      const fake::CallKinds kinds = action == FaultAction::kStop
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

// Runs an update with `crash` at the k-th changing call (a write cut short
// there), as far as it gets. False when the update never reached that call.
bool RunUpdateCrashingAt(AppFixture& f, Crash crash, long k) {
  const FaultPlan plan{kChangingCalls, k, FaultAction::kTear};
  handover_update* update = nullptr;
  if (crash == Crash::kStaging) fake::SetFaultPlan(plan);
  const bool staged = f.Stage(&update) == HANDOVER_OK;
  if (crash == Crash::kCommit) fake::SetFaultPlan(plan);
  if (staged) handover_commit(update, f.HelperSource().c_str(), "App.exe", 0);
  handover_abort(update);
  bool hit = fake::FaultHappened();
  const bool helper_runs = fake::ProcessLog().resumed > 0;
  fake::SetFaultPlan(crash == Crash::kHelper ? plan : FaultPlan());
  if (helper_runs) f.RunHelper();
  if (crash == Crash::kHelper) hit = fake::FaultHappened();
  // Every crash ends a process: whatever comes next is another one.
  f.NextProcess();
  if (crash == Crash::kFinish) {
    fake::SetFaultPlan(plan);
    handover_outcome ignored = HANDOVER_NOTHING_PENDING;
    handover_finish(f.AppDir().c_str(), &ignored);
    hit = fake::FaultHappened();
    f.NextProcess();
  }
  fake::SetFaultPlan(FaultPlan());
  return hit;
}

// A start that finishes without a fault and confirms; then one more start,
// which removes what a running executable kept.
handover_status FinishAsTheApplication(AppFixture& f, handover_outcome* outcome,
                                       const std::string& where) {
  handover_status status = f.FinishAndConfirm(outcome);
  if (status != HANDOVER_OK) return status;
  f.NextProcess();
  handover_outcome later = HANDOVER_NOTHING_PENDING;
  status = handover_finish(f.AppDir().c_str(), &later);
  EXPECT_EQ(later, HANDOVER_NOTHING_PENDING) << where;
  return status;
}

// The part that crashes, and whether each start of the application runs
// the App.exe it finds, which cannot be deleted while it runs (Windows): a
// helper ended midway leaves the new App.exe over old files, and finishing
// puts it aside by a rename, or completes the update, never stuck.
struct CrashCase {
  Crash crash;
  bool running;
};

// The application, the helper or finishing killed at every changing call,
// then the first finish after it killed at each of its own, then one more
// start: exactly the old or the new tree, and the outcome that says which;
// an outcome that a finish reported on the way is that one too.
// A case for each part that crashes, so that they run side by side.
void PrintTo(const CrashCase& c, std::ostream* os) {
  *os << Named(c.crash) << (c.running ? ", App.exe running" : "");
}

class EveryCrash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(EveryCrash, ThenTheFirstFinishCrashingAtEveryCall) {
  const Crash crash = GetParam().crash;
  const bool running = GetParam().running;
  long points = 0;
  for (long k = 1;; ++k) {
    bool first_hit = false;
    for (long j = 1;; ++j) {
      const std::string where = std::string(Named(crash)) + " killed at call " + std::to_string(k) +
                                ", the next finish at call " + std::to_string(j) +
                                (running ? ", App.exe running" : "");
      AppFixture f;
      if (running) f.RunItsExecutable();
      first_hit = RunUpdateCrashingAt(f, crash, k);
      fake::SetFaultPlan({kChangingCalls, j, FaultAction::kTear});
      handover_outcome reported = HANDOVER_NOTHING_PENDING;
      const handover_status status = handover_finish(f.AppDir().c_str(), &reported);
      const bool second_hit = fake::FaultHappened();
      fake::SetFaultPlan(FaultPlan());
      f.NextProcess();
      handover_outcome outcome = HANDOVER_NOTHING_PENDING;
      ASSERT_EQ(FinishAsTheApplication(f, &outcome, where), HANDOVER_OK) << where;
      if (status == HANDOVER_OK && reported != HANDOVER_NOTHING_PENDING) {
        EXPECT_EQ(reported, outcome) << where;
      }
      const Tree now = f.Snapshot();
      if (outcome == HANDOVER_APPLIED) {
        EXPECT_EQ(now, kNew) << where << "\n" << testutil::Describe(now);
      } else {
        EXPECT_EQ(now, kOld) << where << ": " << handover_outcome_text(outcome) << "\n"
                             << testutil::Describe(now);
      }
      if (!second_hit || !first_hit || HasFailure()) break;
    }
    if (!first_hit || HasFailure()) break;
    ++points;
  }
  // Every part of an update makes several changes: each was a crash point.
  EXPECT_GT(points, 5) << Named(crash);
  std::printf("%s%s: %ld crash points\n", Named(crash), running ? ", App.exe running" : "", points);
}

INSTANTIATE_TEST_SUITE_P(
    CrashSweep, EveryCrash,
    ::testing::Values(CrashCase{Crash::kStaging, false}, CrashCase{Crash::kCommit, false},
                      CrashCase{Crash::kHelper, false}, CrashCase{Crash::kFinish, false},
                      CrashCase{Crash::kHelper, true}, CrashCase{Crash::kFinish, true}),
    [](const ::testing::TestParamInfo<CrashCase>& info) {
      const std::string name = testutil::CaseNamed(info.param.crash);
      return info.param.running ? name + "UnderTheRunningExecutable" : name;
    });

// What a second instance of the application sees when it starts while the
// first one works: it finishes (and would begin an update of its own).
AppFixture* g_first = nullptr;
int g_second_runs = 0;

bool g_first_has_lock = false;

void SecondInstanceStarts(const fake::CallRecord& call) {
  AppFixture& f = *g_first;
  ++g_second_runs;
  // The first one's lock is taken once its take_lock_file call is behind it.
  for (const fake::CallRecord& earlier : fake::RecordedCalls()) {
    if (earlier.kind == fake::kTakeLockFile && &earlier != &fake::RecordedCalls().back()) {
      g_first_has_lock = true;
    }
  }
  const Tree before = f.Snapshot();
  handover_outcome outcome = HANDOVER_APPLIED;
  const handover_status finished = handover_finish(f.AppDir().c_str(), &outcome);
  EXPECT_TRUE(finished == HANDOVER_ERROR_BUSY ||
              (finished == HANDOVER_OK && outcome == HANDOVER_NOTHING_PENDING))
      << "at " << fake::CallKindName(call.kind) << " " << call.path << ": "
      << handover_status_text(finished) << " " << handover_outcome_text(outcome);
  // Before the first one has taken the directory, the second one may begin
  // (and here takes its update out again); after that, never.
  handover_update* update = nullptr;
  const handover_status begun = handover_begin(f.AppDir().c_str(), &update);
  EXPECT_TRUE(begun == HANDOVER_ERROR_BUSY || (begun == HANDOVER_OK && !g_first_has_lock))
      << "a second update began at " << fake::CallKindName(call.kind) << " " << call.path;
  handover_abort(update);
  EXPECT_EQ(f.Snapshot(), before) << "the second instance changed something at "
                                  << fake::CallKindName(call.kind) << " " << call.path;
}

// A second instance started at every call of the first one's begin, stage
// and commit, and of the helper's run: it waits a bounded time and answers
// BUSY, or finds nothing, touching nothing; the first update goes on to
// its end, and its outcome is reported once.
TEST(SecondInstanceSweep, StartsAtEveryCallOfTheFirstOnesUpdate) {
  for (bool during_helper : {false, true}) {
    for (long k = 1;; ++k) {
      AppFixture f;
      g_first = &f;
      g_second_runs = 0;
      g_first_has_lock = false;
      fake::SetFaultHook(SecondInstanceStarts);
      if (!during_helper) fake::SetFaultPlan({fake::kClientCalls, k, FaultAction::kCallHook});
      ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
      fake::SetFaultPlan(FaultPlan());
      if (during_helper) {
        // The helper runs, and the second instance's finish waits for it.
        f.HelperRuns(true);
        fake::SetFaultPlan({fake::kFileSystemCalls, k, FaultAction::kCallHook});
      }
      f.RunHelper();
      const bool reached = g_second_runs > 0;
      fake::SetFaultPlan(FaultPlan());
      fake::SetFaultHook(nullptr);
      f.NextProcess();
      handover_outcome outcome = HANDOVER_NOTHING_PENDING;
      ASSERT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
      EXPECT_EQ(outcome, HANDOVER_APPLIED) << "call " << k;
      EXPECT_EQ(f.Snapshot(), kNew) << "call " << k << "\n" << testutil::Describe(f.Snapshot());
      g_first = nullptr;
      if (!reached || HasFailure()) break;
    }
  }
}

}  // namespace
}  // namespace handover

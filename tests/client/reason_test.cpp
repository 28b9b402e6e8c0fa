// Why an update did not apply: the helper's report, written where the
// library's environment says, read back through handover_reason_*; and a
// helper started the raw way that writes nothing and acts as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/client_fixture.h"
#include "contract/helper_report.h"
#include "handover/client.h"
#include "os/os.h"
#include "os/test/fake_processes.h"
#include "os/test/fault_injection.h"

namespace handover {
namespace {

namespace fs = std::filesystem;
using fake::FaultAction;
using fake::FaultPlan;
using testutil::AppFixture;

using testutil::Always;

const int kHeld = testutil::HeldFileError();
// A failure that no waiting mends (file not found).
constexpr int kGone = 2;

std::string ReasonTarget() {
  size_t needed = 0;
  EXPECT_EQ(handover_reason_target(nullptr, 0, &needed), HANDOVER_ERROR_ARGUMENT);
  std::string target(needed, '\0');
  EXPECT_EQ(handover_reason_target(target.data(), target.size(), &needed), HANDOVER_OK);
  target.resize(needed > 0 ? needed - 1 : 0);
  return target;
}

// An update of removals alone: the list the helper gets is empty.
handover_status CommitARemovalAlone(AppFixture& f) {
  handover_update* update = nullptr;
  handover_status status = handover_begin(f.AppDir().c_str(), &update);
  if (status == HANDOVER_OK) status = handover_stage_removal(update, f.Path("keep.txt").c_str());
  if (status == HANDOVER_OK) {
    status = handover_commit(update, f.HelperSource().c_str(), "App.exe", 0);
  }
  handover_abort(update);
  return status;
}

struct Case {
  const char* name;
  // What goes wrong in the helper's run; null: it never runs.
  FaultPlan (*plan)(const AppFixture& f);
  handover_outcome outcome;
  handover_step step;
  const char* target;  // relative to the directory; "" for none
  int error;
  // The result the helper's report gives; null: it wrote none.
  const char* result;
  // The update; null: the fixture's.
  handover_status (*commit)(AppFixture& f) = nullptr;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"Complete", [](const AppFixture&) { return FaultPlan(); }, HANDOVER_APPLIED,
     HANDOVER_STEP_NONE, "", 0, "applied"},
    {"RemovalsAlone", [](const AppFixture&) { return FaultPlan(); }, HANDOVER_APPLIED,
     HANDOVER_STEP_NONE, "", 0, "applied", CommitARemovalAlone},
    // The helper deletes no backup: the library does, and APPLIED has no reason.
    {"BackupLeftAfterACompleteUpdate",
     [](const AppFixture& f) { return Always(fake::kRemoveFile, f, "data.txt.~bf", kHeld); },
     HANDOVER_APPLIED, HANDOVER_STEP_NONE, "", 0, "applied"},
    {"TargetHeld",
     [](const AppFixture& f) { return Always(fake::kRenameNoReplace, f, "data.txt", kHeld); },
     HANDOVER_ROLLED_BACK, HANDOVER_STEP_BACKUP, "data.txt", kHeld, "rolled-back"},
    {"StagedFileCannotTakeTheName",
     [](const AppFixture& f) {
       FaultPlan plan = Always(fake::kRenameNoReplace, f, "data.txt.~up", kGone);
       plan.count = 1;
       return plan;
     },
     HANDOVER_ROLLED_BACK, HANDOVER_STEP_SWAP, "data.txt", kGone, "rolled-back"},
    // Held, the staged file can neither be renamed nor deleted: the
    // roll-back leaves it, and finishing recovers.
    {"StagedFileHeld",
     [](const AppFixture& f) {
       return Always(fake::kRenameNoReplace | fake::kRemoveFile, f, "data.txt.~up", kHeld);
     },
     HANDOVER_RECOVERED, HANDOVER_STEP_SWAP, "data.txt", kHeld, "rolled-back"},
    {"ListHeld",
     [](const AppFixture& f) { return Always(fake::kHoldFile, f, "~finished.file", kHeld); },
     HANDOVER_NOT_STARTED, HANDOVER_STEP_LIST, "~finished.file", kHeld, "untouched"},
    {"HelperStoppedMidway",
     [](const AppFixture&) {
       FaultPlan plan;
       plan.kinds = fake::kRenameNoReplace;
       plan.k = 4;
       plan.action = FaultAction::kStop;
       return plan;
     },
     HANDOVER_RECOVERED, HANDOVER_STEP_INTERRUPTED, "", 0, nullptr},
    {"HelperNeverRan", nullptr, HANDOVER_NOT_STARTED, HANDOVER_STEP_INTERRUPTED, "", 0, nullptr},
};

class Reason : public ::testing::TestWithParam<Case> {};

TEST_P(Reason, IsTheFirstFailureOfTheHelper) {
  const Case& c = GetParam();
  AppFixture f;
  ASSERT_EQ(c.commit != nullptr ? c.commit(f) : f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  if (c.plan != nullptr) {
    fake::SetFaultPlan(c.plan(f));
    f.RunHelperProgram();
    fake::SetFaultPlan(FaultPlan());
  }
  // The result as the helper wrote it (the library decides from the files).
  const std::optional<std::string> text = testutil::ReadBytes(f.Path("~handover.report"));
  HelperReport report;
  if (c.result == nullptr) {
    EXPECT_FALSE(text.has_value() && ParseHelperReport(*text, &report)) << *text;
  } else {
    ASSERT_TRUE(text.has_value() && ParseHelperReport(*text, &report)) << text.value_or("none");
    EXPECT_STREQ(ReportResultName(report.result), c.result);
  }
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  ASSERT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, c.outcome) << handover_outcome_text(outcome);
  EXPECT_EQ(handover_reason_step(), c.step) << handover_step_text(handover_reason_step());
  EXPECT_EQ(handover_reason_system_error(), c.error);
  EXPECT_EQ(ReasonTarget(), std::string(c.target).empty() ? "" : f.Path(c.target));
  // The report went with the journal, and the next finish has no reason.
  EXPECT_FALSE(fs::exists(f.Path("~handover.report")));
  ASSERT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_NOTHING_PENDING);
  EXPECT_EQ(handover_reason_step(), HANDOVER_STEP_NONE);
  EXPECT_EQ(handover_reason_system_error(), 0);
  EXPECT_EQ(ReasonTarget(), "");
}

INSTANTIATE_TEST_SUITE_P(Client, Reason, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The application stopped while it staged: no helper ever ran.
TEST(ReasonOf, AnUpdateNeverCommitted) {
  AppFixture f;
  handover_update* update = nullptr;
  ASSERT_EQ(f.Stage(&update), HANDOVER_OK);
  // It dies: nothing it would still do has an effect.
  FaultPlan died;
  died.kinds = fake::kClientCalls;
  died.k = 1;
  died.action = FaultAction::kStop;
  fake::SetFaultPlan(died);
  handover_abort(update);
  fake::SetFaultPlan(FaultPlan());
  f.NextProcess();
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  ASSERT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_NOT_STARTED);
  EXPECT_EQ(handover_reason_step(), HANDOVER_STEP_COMMIT);
  EXPECT_EQ(ReasonTarget(), "");
  EXPECT_EQ(f.Snapshot(), AppFixture::OldTree());
}

// A report that is not whole is no report: the files alone decide.
TEST(ReasonOf, ACutOffReportIsNone) {
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  fake::SetFaultPlan(Always(fake::kRenameNoReplace, f, "data.txt", kGone));
  f.RunHelperProgram();
  fake::SetFaultPlan(FaultPlan());
  const std::string report = *testutil::ReadBytes(f.Path("~handover.report"));
  ASSERT_NE(report.find("\nend\n"), std::string::npos) << report;
  testutil::WriteBytes(f.Path("~handover.report"), report.substr(0, report.size() - 4));
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  ASSERT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_ROLLED_BACK);
  EXPECT_EQ(handover_reason_step(), HANDOVER_STEP_NONE);
  EXPECT_FALSE(fs::exists(f.Path("~handover.report")));
}

TEST(ReasonOf, TargetDoesNotFitTheBuffer) {
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  fake::SetFaultPlan(Always(fake::kRenameNoReplace, f, "data.txt", kGone));
  f.RunHelperProgram();
  fake::SetFaultPlan(FaultPlan());
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  ASSERT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  const std::string expected = f.Path("data.txt");
  std::vector<char> buffer(expected.size(), 'x');  // one short: no room for the NUL
  size_t needed = 0;
  EXPECT_EQ(handover_reason_target(buffer.data(), buffer.size(), &needed), HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(needed, expected.size() + 1);
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(expected.size(), 'x'));
  buffer.push_back('x');
  ASSERT_EQ(handover_reason_target(buffer.data(), buffer.size(), nullptr), HANDOVER_OK);
  EXPECT_EQ(std::string(buffer.data()), expected);
}

// Finishing stopped or failing at every call and run again: the outcome
// and its reason are the ones decided first.
TEST(ReasonOf, FinishStoppedAtEveryCallKeepsTheReason) {
  for (FaultAction action : {FaultAction::kStop, FaultAction::kFail}) {
    for (long k = 1;; ++k) {
      const std::string where = std::string(action == FaultAction::kStop ? "stopped" : "failed") +
                                " at call " + std::to_string(k);
      AppFixture f;
      ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
      fake::SetFaultPlan(Always(fake::kRenameNoReplace, f, "data.txt", kGone));
      f.RunHelperProgram();
      FaultPlan plan;
      plan.kinds = action == FaultAction::kStop ? fake::kClientCalls
                                                : fake::kClientCalls & ~fake::kRemoveEmptyDirectory;
      plan.k = k;
      plan.action = action;
      fake::SetFaultPlan(plan);
      int reports = 0;
      auto expect_reason = [&](handover_status status, handover_outcome outcome) {
        if (status != HANDOVER_OK || outcome == HANDOVER_NOTHING_PENDING) return;
        ++reports;
        EXPECT_EQ(outcome, HANDOVER_ROLLED_BACK) << where;
        EXPECT_EQ(handover_reason_step(), HANDOVER_STEP_BACKUP) << where;
        EXPECT_EQ(handover_reason_system_error(), kGone) << where;
        EXPECT_EQ(ReasonTarget(), f.Path("data.txt")) << where;
      };
      handover_outcome outcome = HANDOVER_NOTHING_PENDING;
      const handover_status first = handover_finish(f.AppDir().c_str(), &outcome);
      expect_reason(first, outcome);
      const bool hit = fake::FaultHappened();
      fake::SetFaultPlan(FaultPlan());
      // Stopped, the process died: the next one is told again.
      if (action == FaultAction::kStop && hit) {
        f.NextProcess();
        reports = 0;
      }
      for (int run = 0; run < 3; ++run) {
        const handover_status status = handover_finish(f.AppDir().c_str(), &outcome);
        ASSERT_EQ(status, HANDOVER_OK) << where;
        if (outcome == HANDOVER_NOTHING_PENDING) break;
        expect_reason(status, outcome);
      }
      EXPECT_EQ(reports, 1) << where;
      EXPECT_EQ(handover_confirm(f.AppDir().c_str()), HANDOVER_OK) << where;
      EXPECT_EQ(f.Snapshot(), AppFixture::OldTree()) << where;
      if (!hit) break;
    }
  }
}

// The calls of a run with paths relative to the directory, and without
// the report's own writing.
std::vector<std::string> CallsOf(const AppFixture& f, std::size_t from) {
  std::vector<std::string> calls;
  const std::vector<fake::CallRecord>& all = fake::RecordedCalls();
  auto relative = [&](std::string path) {
    if (path.rfind(f.AppDir(), 0) == 0) path = path.substr(f.AppDir().size());
    // The helper's copy has a name of its update's own.
    if (path.rfind("handover-", 0) == 0) path = "handover-<update>.exe";
    return path;
  };
  for (std::size_t i = from; i < all.size(); ++i) {
    if (relative(all[i].path) == "~handover.report") continue;
    calls.push_back(std::string(fake::CallKindName(all[i].kind)) + " " + relative(all[i].path) +
                    " " + relative(all[i].path2) + (all[i].faulted ? " faulted" : ""));
  }
  return calls;
}

// True when `with` is `without` with only looks (file_exists) added.
bool OnlyLooksAdded(const std::vector<std::string>& without, const std::vector<std::string>& with) {
  std::size_t k = 0;
  for (const std::string& call : with) {
    if (k < without.size() && call == without[k]) {
      ++k;
    } else if (call.rfind("file_exists ", 0) != 0) {
      return false;
    }
  }
  return k == without.size();
}

// Without the variables the helper writes no report and waits for nothing:
// its calls are the ones the run with them makes, but for the report and
// the looks that tell a failure from a file that was never there.
TEST(RawStart, WritesNothingAndActsAsBefore) {
  for (const char* failing : {"", "data.txt"}) {
    std::vector<std::string> with, without;
    std::vector<unsigned> pauses_with, pauses_without;
    for (bool raw : {false, true}) {
      AppFixture f;
      ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
      if (*failing != '\0') {
        FaultPlan plan = Always(fake::kRenameNoReplace, f, failing, kHeld);
        plan.count = 1;  // held a moment: waited out only when asked to
        fake::SetFaultPlan(plan);
      }
      const std::size_t from = fake::RecordedCalls().size();
      if (raw) {
        f.RunHelperProgramWith({});
      } else {
        f.RunHelperProgram();
      }
      fake::SetFaultPlan(FaultPlan());
      (raw ? without : with) = CallsOf(f, from);
      (raw ? pauses_without : pauses_with) = f.HelperLog().pauses;
      EXPECT_EQ(fs::exists(f.Path("~handover.report")), !raw) << failing;
    }
    EXPECT_EQ(pauses_without, std::vector<unsigned>{1000}) << failing;
    if (*failing == '\0') {
      EXPECT_TRUE(OnlyLooksAdded(without, with)) << ::testing::PrintToString(without) << "\n"
                                                 << ::testing::PrintToString(with);
      EXPECT_EQ(pauses_with, pauses_without);
    } else {
      // Raw, the one refused rename fails the swap; asked to, it waits.
      EXPECT_NE(without, with);
      EXPECT_GT(pauses_with.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace handover

// What handover_finish decides from the files' identities, and the tree it
// leaves: every state a helper can leave the files in.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "client/client_fixture.h"
#include "handover/client.h"
#include "os/test/fake_processes.h"
#include "os/test/fault_injection.h"

namespace handover {
namespace {

namespace fs = std::filesystem;
using testutil::AppFixture;
using testutil::Tree;

// What the helper (or someone else) did after the commit.
using Action = std::function<void(AppFixture&)>;

// The entries in staging order, by name relative to the directory.
const char* const kTargets[] = {"plugins/extra/new.dat", "App.exe", "data.txt", "lib/core.dll"};

void DropList(AppFixture& f) { fs::remove(f.Path("~finished.file")); }
// One swap as the helper makes it: the target to its backup name, the
// staged file to the target's name.
void Swap(AppFixture& f, const std::string& t) {
  if (fs::exists(f.Path(t))) fs::rename(f.Path(t), f.Path(t + ".~bf"));
  fs::rename(f.Path(t + ".~up"), f.Path(t));
}
void SwapAll(AppFixture& f) {
  DropList(f);
  for (const char* t : kTargets) Swap(f, t);
}
void DeleteBackups(AppFixture& f) {
  for (const char* t : kTargets) fs::remove(f.Path(std::string(t) + ".~bf"));
}
void DeleteStaged(AppFixture& f) {
  for (const char* t : kTargets) fs::remove(f.Path(std::string(t) + ".~up"));
}
Tree With(Tree tree, const Tree& changes) {
  for (const auto& [name, content] : changes) tree[name] = content;
  return tree;
}

struct Case {
  const char* name;
  Action after_commit;
  handover_status status;
  handover_outcome outcome;
  Tree end;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Outcome : public ::testing::TestWithParam<Case> {};

TEST_P(Outcome, IsReadFromTheFilesAndRepaired) {
  const Case& c = GetParam();
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  c.after_commit(f);
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), c.status);
  EXPECT_EQ(outcome, c.outcome) << handover_outcome_text(outcome);
  Tree now = f.Snapshot();
  EXPECT_EQ(now, c.end) << "now:\n" << testutil::Describe(now);
  if (c.status == HANDOVER_OK) {
    // Done: a second call finds nothing to do.
    EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
    EXPECT_EQ(outcome, HANDOVER_NOTHING_PENDING);
  }
}

const Tree kOld = AppFixture::OldTree();
const Tree kNew = AppFixture::NewTree();

const Case kCases[] = {
    {"ListNeverRead", [](AppFixture&) {}, HANDOVER_OK, HANDOVER_NOT_STARTED, kOld},
    {"EverySwapMadeBackupsDeleted",
     [](AppFixture& f) {
       SwapAll(f);
       DeleteBackups(f);
     },
     HANDOVER_OK, HANDOVER_APPLIED, kNew},
    {"EverySwapMadeOneBackupLeft",
     [](AppFixture& f) {
       SwapAll(f);
       fs::remove(f.Path("data.txt.~bf"));
       fs::remove(f.Path("lib/core.dll.~bf"));
     },
     HANDOVER_OK, HANDOVER_APPLIED, kNew},
    // The helper's own roll-back keeps a file that the update added, and
    // the directory it is in.
    {"HelperRolledBackAddedFileStayed",
     [](AppFixture& f) {
       DropList(f);
       Swap(f, "plugins/extra/new.dat");
       DeleteStaged(f);
     },
     HANDOVER_OK, HANDOVER_ROLLED_BACK, kOld},
    {"HelperRolledBackEverything",
     [](AppFixture& f) {
       DropList(f);
       DeleteStaged(f);
       fs::remove(f.Path("plugins/extra"));
       fs::remove(f.Path("plugins"));
     },
     HANDOVER_OK, HANDOVER_ROLLED_BACK, kOld},
    // Nothing moved: the files say the update never started, whether the
    // helper read the list or not.
    {"ListReadNothingSwapped", DropList, HANDOVER_OK, HANDOVER_NOT_STARTED, kOld},
    // A helper that could not delete the list has applied or rolled back all
    // the same: the files decide, and the list goes with the repair.
    {"ListStayedEverySwapMade",
     [](AppFixture& f) {
       for (const char* t : kTargets) Swap(f, t);
       DeleteBackups(f);
     },
     HANDOVER_OK, HANDOVER_APPLIED, kNew},
    {"ListStayedHelperRolledBack",
     [](AppFixture& f) {
       Swap(f, "plugins/extra/new.dat");
       DeleteStaged(f);
     },
     HANDOVER_OK, HANDOVER_ROLLED_BACK, kOld},
    {"CutAfterTwoSwaps",
     [](AppFixture& f) {
       DropList(f);
       Swap(f, "plugins/extra/new.dat");
       Swap(f, "App.exe");
     },
     HANDOVER_OK, HANDOVER_RECOVERED, kOld},
    {"CutBetweenTheRenamesOfOneSwap",
     [](AppFixture& f) {
       DropList(f);
       Swap(f, "plugins/extra/new.dat");
       fs::rename(f.Path("App.exe"), f.Path("App.exe.~bf"));
     },
     HANDOVER_OK, HANDOVER_RECOVERED, kOld},
    {"CutWhileDeletingBackups",
     [](AppFixture& f) {
       SwapAll(f);
       fs::remove(f.Path("App.exe.~bf"));
     },
     HANDOVER_OK, HANDOVER_APPLIED, kNew},
    // Someone else's file at a target's name is never touched, nor the
    // backup that cannot go back in its place.
    {"SomeoneElsesFileAtATarget",
     [](AppFixture& f) {
       SwapAll(f);
       // Made while the staged file still exists, so that it cannot get
       // the number of a file just deleted.
       testutil::WriteBytes(f.Path("foreign"), "foreign");
       fs::remove(f.Path("data.txt"));
       fs::rename(f.Path("foreign"), f.Path("data.txt"));
     },
     HANDOVER_OK, HANDOVER_RECOVERED,
     With(kOld, {{"data.txt", "foreign"}, {"data.txt.~bf", "data-old"}})},
    {"SomeoneElsesFileAtAStagedName",
     [](AppFixture& f) {
       DropList(f);
       testutil::WriteBytes(f.Path("foreign"), "foreign");
       DeleteStaged(f);
       fs::rename(f.Path("foreign"), f.Path("App.exe.~up"));
     },
     HANDOVER_OK, HANDOVER_ROLLED_BACK, With(kOld, {{"App.exe.~up", "foreign"}})},
    // A file the user added to a directory the update created keeps it.
    {"SomeoneElsesFileInACreatedDirectory",
     [](AppFixture& f) {
       DropList(f);
       Swap(f, "plugins/extra/new.dat");
       Swap(f, "App.exe");
       testutil::WriteBytes(f.Path("plugins/mine.txt"), "mine");
     },
     HANDOVER_OK, HANDOVER_RECOVERED,
     With(kOld, {{"plugins", "<dir>"}, {"plugins/mine.txt", "mine"}})},
};

INSTANTIATE_TEST_SUITE_P(Client, Outcome, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Finish, AnUpdateWhoseListTheHelperCouldNotDeleteIsApplied) {
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  fake::SetFaultPlan({fake::kDeleteHeldFile, 1, fake::FaultAction::kFail});
  f.RunHelper();
  fake::SetFaultPlan(fake::FaultPlan());
  ASSERT_TRUE(fs::exists(f.Path("~finished.file")));
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_APPLIED) << handover_outcome_text(outcome);
  EXPECT_EQ(f.Snapshot(), kNew) << testutil::Describe(f.Snapshot());
}

TEST(Finish, WithoutJournalTouchesNothing) {
  AppFixture f;
  testutil::WriteBytes(f.Path("App.exe.~up"), "stale");
  testutil::WriteBytes(f.Path("~finished.file"), "0=" + f.Path("App.exe") + "\r\n");
  const Tree before = f.Snapshot();
  handover_outcome outcome = HANDOVER_APPLIED;
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_NOTHING_PENDING);
  EXPECT_EQ(f.Snapshot(), before);
}

TEST(Finish, WaitsForARunningHelperAndTouchesNothingMeanwhile) {
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  fake::FakeProcessSetup setup;
  setup.helper_runs = true;
  fake::FakeProcesses(setup);
  const Tree before = f.Snapshot();
  handover_outcome outcome = HANDOVER_APPLIED;
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_ERROR_BUSY);
  EXPECT_EQ(outcome, HANDOVER_NOTHING_PENDING);
  EXPECT_EQ(f.Snapshot(), before);
  // Once it has ended, the same call finishes.
  fake::FakeProcesses(fake::FakeProcessSetup());
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_NOT_STARTED);
  EXPECT_EQ(f.Snapshot(), kOld);
}

TEST(Finish, DamagedJournalIsKeptAndReported) {
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  testutil::WriteBytes(f.Path("~handover.journal"), "handover-journal 1\nhelper 12\n");
  handover_outcome outcome = HANDOVER_APPLIED;
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_ERROR_IO);
  EXPECT_EQ(outcome, HANDOVER_NOTHING_PENDING);
  EXPECT_TRUE(fs::exists(f.Path("~handover.journal")));
  handover_update* update = nullptr;
  EXPECT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_ERROR_BUSY);
  EXPECT_EQ(update, nullptr);
}

}  // namespace
}  // namespace handover

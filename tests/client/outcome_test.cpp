// What handover_finish decides from the files' identities, and the tree it
// leaves: every state a helper can leave the files in.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "client/client_fixture.h"
#include "client/journal.h"
#include "handover/client.h"
#include "os/os.h"
#include "os/test/fake_processes.h"
#include "os/test/fault_injection.h"
#include "support/read_only.h"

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
  EXPECT_EQ(f.UserFiles(), c.end) << "now:\n" << testutil::Describe(f.UserFiles());
  if (c.status == HANDOVER_OK) {
    // Reported once: a second call of this process finds nothing to do.
    EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
    EXPECT_EQ(outcome, HANDOVER_NOTHING_PENDING);
    // Confirmed, nothing of the update is left.
    EXPECT_EQ(handover_confirm(f.AppDir().c_str()), HANDOVER_OK);
    EXPECT_EQ(f.Snapshot(), c.end) << "now:\n" << testutil::Describe(f.Snapshot());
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
    // One target swapped whose backup is gone, another whose staged file
    // is gone: neither version is whole, and each target keeps the one it
    // has (the new one is never deleted for a previous one that is lost).
    {"OneBackupLostAnotherStagedFileLost",
     [](AppFixture& f) {
       DropList(f);
       Swap(f, "plugins/extra/new.dat");
       Swap(f, "App.exe");
       fs::remove(f.Path("App.exe.~bf"));
       fs::remove(f.Path("data.txt.~up"));
     },
     HANDOVER_OK, HANDOVER_RECOVERED, With(kOld, {{"App.exe", "app-new"}})},
    {"CutWhileDeletingBackups",
     [](AppFixture& f) {
       SwapAll(f);
       fs::remove(f.Path("App.exe.~bf"));
     },
     HANDOVER_OK, HANDOVER_APPLIED, kNew},
    // The backup of a read-only file is read-only too, which Windows
    // refuses to delete until the attribute is cleared.
    {"CutWhileDeletingAReadOnlyBackup",
     [](AppFixture& f) {
       SwapAll(f);
       fs::remove(f.Path("App.exe.~bf"));
       ASSERT_TRUE(testutil::MakeReadOnly(f.Path("data.txt.~bf")));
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

// The application started again runs the App.exe it finds, which Windows
// lets rename but not delete while it runs: a helper ended midway (Task
// Manager, a log-off) never leaves it half updated for good. Every file
// old or every file new, and the outcome that says which; at the next
// start what the running executable kept goes, and the next update
// begins.
struct RunningCase {
  const char* name;
  Action helper_ended;      // what the helper did before it was ended
  fake::FaultPlan refused;  // what else the system refuses meanwhile
  handover_outcome outcome;
  Tree end;  // after the first finish
};

void PrintTo(const RunningCase& c, std::ostream* os) { *os << c.name; }

class RunningExecutable : public ::testing::TestWithParam<RunningCase> {};

TEST_P(RunningExecutable, EndsOldOrNewAndTheNextStartRemovesWhatItKept) {
  const RunningCase& c = GetParam();
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  c.helper_ended(f);
  f.RunItsExecutable();
  f.NextProcess();
  fake::SetFaultPlan(c.refused);
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  fake::SetFaultPlan(fake::FaultPlan());
  EXPECT_EQ(outcome, c.outcome) << handover_outcome_text(outcome);
  EXPECT_EQ(f.UserFiles(), c.end) << "now:\n" << testutil::Describe(f.UserFiles());
  EXPECT_EQ(handover_confirm(f.AppDir().c_str()), HANDOVER_OK);
  f.NextProcess();
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_NOTHING_PENDING);
  const Tree whole = c.outcome == HANDOVER_APPLIED ? kNew : kOld;
  EXPECT_EQ(f.Snapshot(), whole) << "now:\n" << testutil::Describe(f.Snapshot());
  handover_update* update = nullptr;
  EXPECT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
  handover_abort(update);
}

void EndedAfterTheExeSwap(AppFixture& f) {
  DropList(f);
  Swap(f, "plugins/extra/new.dat");
  Swap(f, "App.exe");
}

const RunningCase kRunningCases[] = {
    // The new App.exe goes back to its staged name, removed once the old
    // one runs.
    {"NewVersionRunsOverOldFiles", EndedAfterTheExeSwap, fake::FaultPlan(), HANDOVER_RECOVERED,
     With(kOld, {{"App.exe.~up", "app-new"}})},
    // A file system that refuses even that rename: every new version is
    // still there, and the update is completed.
    {"NewVersionThatCannotBeRenamedEither",
     EndedAfterTheExeSwap,
     {.kinds = fake::kRenameNoReplace,
      .k = 1,
      .action = fake::FaultAction::kFail,
      .count = 1000,
      .path_end = "App.exe"},
     HANDOVER_APPLIED,
     kNew},
    // A previous file lost (a backup deleted by hand) while the old App.exe
    // runs: the update is completed, the old App.exe goes to its backup
    // name, removed once the new one runs.
    {"OldVersionRunsWhenOnlyTheNewOneIsWhole",
     [](AppFixture& f) {
       DropList(f);
       for (const char* t : {"plugins/extra/new.dat", "data.txt", "lib/core.dll"}) Swap(f, t);
       fs::remove(f.Path("data.txt.~bf"));
     },
     fake::FaultPlan(), HANDOVER_APPLIED, With(kNew, {{"App.exe.~bf", "app-old"}})},
};

INSTANTIATE_TEST_SUITE_P(Client, RunningExecutable, ::testing::ValuesIn(kRunningCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Finish, AnUpdateWhoseListTheHelperCouldNotDeleteIsApplied) {
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  fake::SetFaultPlan({fake::kDeleteHeldFile, 1, fake::FaultAction::kFail});
  f.RunHelper();
  fake::SetFaultPlan(fake::FaultPlan());
  ASSERT_TRUE(fs::exists(f.Path("~finished.file")));
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  EXPECT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_APPLIED) << handover_outcome_text(outcome);
  EXPECT_EQ(f.Snapshot(), kNew) << testutil::Describe(f.Snapshot());
}

// A power cut may undo every change of a directory's entries since it was
// last flushed. Whatever the helper and finishing renamed or removed is on
// the disk before a record that rests on it (the outcome, repaired, the
// leftovers, delivered), for an update applied, rolled back or recovered.
TEST(Finish, WhatItRecordsIsOnTheDiskFirst) {
  struct DurableCase {
    const char* name;
    void (*helper)(AppFixture& f);
    handover_outcome outcome;
  };
  const DurableCase cases[] = {
      {"Applied", [](AppFixture& f) { f.RunHelper(); }, HANDOVER_APPLIED},
      {"RolledBack",
       [](AppFixture& f) {
         fake::SetFaultPlan({fake::kRenameNoReplace, 4, fake::FaultAction::kFail});
         f.RunHelper();
         fake::SetFaultPlan(fake::FaultPlan());
       },
       HANDOVER_ROLLED_BACK},
      {"Recovered",
       [](AppFixture& f) {
         fake::SetFaultPlan({fake::kRenameNoReplace, 4, fake::FaultAction::kStop});
         f.RunHelper();
         fake::SetFaultPlan(fake::FaultPlan());
       },
       HANDOVER_RECOVERED},
  };
  for (const DurableCase& c : cases) {
    SCOPED_TRACE(c.name);
    AppFixture f;
    ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
    const std::size_t helper_starts = fake::RecordedCalls().size();
    c.helper(f);
    f.NextProcess();
    handover_outcome outcome = HANDOVER_NOTHING_PENDING;
    EXPECT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
    EXPECT_EQ(outcome, c.outcome);
    const std::vector<fake::CallRecord>& calls = fake::RecordedCalls();
    std::set<std::string> unflushed;
    const auto changed = [&unflushed](const std::string& path) {
      const std::size_t cut = path.find_last_of("/\\", path.size() - 2);
      // The journal's own changes are the journal's.
      if (path.find("~handover.journal") == std::string::npos) {
        unflushed.insert(path.substr(0, cut + 1));
      }
    };
    int records = 0;
    for (std::size_t i = helper_starts; i < calls.size(); ++i) {
      const fake::CallRecord& call = calls[i];
      if (call.faulted) continue;
      switch (call.kind) {
        case fake::kRenameNoReplace:
          changed(call.path);
          changed(call.path2);
          break;
        case fake::kRemoveFile:
        case fake::kRemoveEmptyDirectory:
          changed(call.path);
          break;
        case fake::kFlushDirectory:
          unflushed.erase(call.path);
          break;
        case fake::kAppendToFile:
          ++records;
          EXPECT_TRUE(unflushed.empty())
              << "record " << records << " before " << *unflushed.begin() << " was flushed";
          break;
        default:
          break;
      }
    }
    EXPECT_GE(records, 2);
  }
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
  EXPECT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_NOT_STARTED);
  EXPECT_EQ(f.Snapshot(), kOld);
}

// A helper whose starter died before letting it run waits for ever: it is
// ended, and the update never started.
TEST(Finish, EndsAHelperThatWasNeverLetRun) {
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  fake::FakeProcessSetup setup;
  setup.helper_runs = true;
  setup.helper_never_resumed = true;
  fake::FakeProcesses(setup);
  handover_outcome outcome = HANDOVER_APPLIED;
  EXPECT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_NOT_STARTED);
  EXPECT_EQ(fake::ProcessLog().ended_never_resumed, 1);
  EXPECT_EQ(f.Snapshot(), kOld);
}

// A backup that another program holds (an idle second instance, say) no
// longer matters once every target is new: the outcome is reported, the
// next update begins, and the backup goes once it can.
TEST(Finish, ABackupThatCannotGoYetKeepsNothingFromWorking) {
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  SwapAll(f);
  // Every removal of App.exe.~bf fails while it is held.
  static const fake::FaultPlan kHeld{.kinds = fake::kRemoveFile,
                                     .k = 1,
                                     .action = fake::FaultAction::kFail,
                                     .path_end = "App.exe.~bf"};
  fake::SetFaultHook([](const fake::CallRecord&) { fake::SetFaultPlan(kHeld); });
  fake::SetFaultPlan(kHeld);
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  EXPECT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
  fake::SetFaultHook(nullptr);
  fake::SetFaultPlan(fake::FaultPlan());
  EXPECT_EQ(outcome, HANDOVER_APPLIED);
  EXPECT_EQ(f.UserFiles(), With(kNew, {{"App.exe.~bf", "app-old"}}));
  handover_update* update = nullptr;
  ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
  EXPECT_EQ(f.UserFiles(), kNew) << "the backup went at the next begin";
  handover_abort(update);
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_NOTHING_PENDING);
  EXPECT_EQ(f.Snapshot(), kNew);
}

// An applied update whose backup of App.exe could not be removed yet: a
// leftover in the journal, reported and not yet confirmed.
void FinishWithABackupLeftOver(AppFixture& f) {
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  SwapAll(f);
  fake::SetFaultPlan({.kinds = fake::kRemoveFile,
                      .k = 1,
                      .action = fake::FaultAction::kFail,
                      .count = 2,  // by the repair, and when its leftovers are tried at once
                      .path_end = "App.exe.~bf"});
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  fake::SetFaultPlan(fake::FaultPlan());
  EXPECT_EQ(outcome, HANDOVER_APPLIED);
  ASSERT_EQ(testutil::ReadBytes(f.Path("App.exe.~bf")), "app-old") << "no leftover";
}

// A leftover is removed later only while it is that very file: a file
// that has since taken its name (one of a later update, say) stays, at
// every retry.
TEST(Finish, AFileThatTookALeftoversNameStays) {
  AppFixture f;
  ASSERT_NO_FATAL_FAILURE(FinishWithABackupLeftOver(f));
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  // Made while the leftover still exists, so that it cannot get the number
  // of a file just deleted.
  testutil::WriteBytes(f.Path("foreign"), "foreign");
  fs::remove(f.Path("App.exe.~bf"));
  fs::rename(f.Path("foreign"), f.Path("App.exe.~bf"));
  const Tree expected = With(kNew, {{"App.exe.~bf", "foreign"}});
  EXPECT_EQ(handover_confirm(f.AppDir().c_str()), HANDOVER_OK);
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(f.UserFiles(), expected) << "after confirm and finish";
  handover_update* update = nullptr;
  ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
  EXPECT_EQ(f.UserFiles(), expected) << "after begin";
  handover_abort(update);
  EXPECT_EQ(f.Snapshot(), expected) << "after abort";
}

// A leftover that another program removes just before the library does
// (the script of the helper whose copy it is, still trying) is gone all the
// same: nothing of the update stays for it.
TEST(Finish, ALeftoverRemovedMeanwhileIsGoneAllTheSame) {
  AppFixture f;
  ASSERT_NO_FATAL_FAILURE(FinishWithABackupLeftOver(f));
  fake::SetFaultHook([](const fake::CallRecord& call) { fs::remove(testutil::PathOf(call.path)); });
  fake::SetFaultPlan({.kinds = fake::kRemoveFile,
                      .k = 1,
                      .action = fake::FaultAction::kCallHook,
                      .path_end = "App.exe.~bf"});
  EXPECT_EQ(handover_confirm(f.AppDir().c_str()), HANDOVER_OK);
  const bool removed_meanwhile = fake::FaultHappened();
  fake::SetFaultHook(nullptr);
  fake::SetFaultPlan(fake::FaultPlan());
  EXPECT_TRUE(removed_meanwhile);
  EXPECT_EQ(f.Snapshot(), kNew) << testutil::Describe(f.Snapshot());
}

// An outcome is over only for the process it was reported to: another
// process's confirm leaves it, and once that process has ended without
// confirming, a begin refuses and the next finish reports it again.
TEST(Finish, AnOutcomeIsConfirmedOnlyByTheProcessThatWasTold) {
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  f.RunHelper();
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  ASSERT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_APPLIED);
  f.NextProcess();  // the one told has ended
  EXPECT_EQ(handover_confirm(f.AppDir().c_str()), HANDOVER_OK);
  handover_update* update = nullptr;
  EXPECT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_ERROR_BUSY);
  EXPECT_EQ(update, nullptr);
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_APPLIED) << "not reported again";
  EXPECT_EQ(handover_confirm(f.AppDir().c_str()), HANDOVER_OK);
  EXPECT_EQ(f.Snapshot(), kNew);
}

// Nowhere to lock and no journal (a folder that does not exist, or that
// the application may not write to): nothing to finish.
TEST(Finish, WhereNoLockCanBeMadeThereIsNothingToFinish) {
  AppFixture f;
  handover_outcome outcome = HANDOVER_APPLIED;
  EXPECT_EQ(handover_finish(f.Path("missing").c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_NOTHING_PENDING);
  EXPECT_EQ(handover_confirm(f.Path("missing").c_str()), HANDOVER_OK);
}

TEST(Finish, DamagedJournalIsKeptAndReportedAndTheNextBeginWorks) {
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  const std::string damaged = "handover-journal 1\nhelper 12\n";
  testutil::WriteBytes(f.Path("~handover.journal"), damaged);
  handover_update* update = nullptr;
  EXPECT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_ERROR_BUSY);
  EXPECT_EQ(update, nullptr);
  handover_outcome outcome = HANDOVER_APPLIED;
  const std::size_t before = fake::RecordedCalls().size();
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_DAMAGED_JOURNAL);
  EXPECT_EQ(testutil::ReadBytes(f.Path("~handover.journal.damaged-1")), damaged);
  // The replacement is on the disk before the damaged one moves: a crash
  // between them leaves it alone, to be found.
  bool replacement_flushed = false, moved = false;
  const std::vector<fake::CallRecord>& calls = fake::RecordedCalls();
  for (auto call = calls.begin() + static_cast<std::ptrdiff_t>(before); call != calls.end();
       ++call) {
    if (call->kind == fake::kFlushFile && call->path == f.Path("~handover.journal.~tmp")) {
      replacement_flushed = true;
    }
    if (call->kind == fake::kRenameNoReplace && call->path == f.Path("~handover.journal")) {
      moved = true;
      EXPECT_TRUE(replacement_flushed) << "moved before its replacement was flushed";
    }
  }
  EXPECT_TRUE(moved);
  // Reported once, like any outcome.
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_NOTHING_PENDING);
  EXPECT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
  handover_abort(update);
}

// A journal cut off after any of its lines (a crash while it was written
// in place, a damaged disk) is refused as damaged, never read as a whole
// one: finishing touches nothing and keeps it.
// The journal of a committed update, cut after its first `lines` records
// and then `extra` bytes into the next one, finished and confirmed.
struct CutResult {
  handover_status status;
  handover_outcome outcome;
  Tree tree;
  bool cut;  // the journal had that many records
};

CutResult FinishCutJournal(std::size_t lines, std::size_t extra) {
  AppFixture f;
  EXPECT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  const std::string journal = f.Path("~handover.journal");
  const std::string whole = testutil::ReadBytes(journal).value_or("");
  std::size_t at = 0;
  for (std::size_t i = 0; i < lines; ++i) {
    at = whole.find('\n', at);
    if (at == std::string::npos) return {HANDOVER_OK, HANDOVER_NOTHING_PENDING, {}, false};
    ++at;
  }
  const std::size_t next = whole.find('\n', at);
  if (next == std::string::npos || at + extra >= next) {
    return {HANDOVER_OK, HANDOVER_NOTHING_PENDING, {}, false};
  }
  testutil::WriteBytes(journal, whole.substr(0, at + extra));
  handover_outcome outcome = HANDOVER_APPLIED;
  const handover_status status = f.FinishAndConfirm(&outcome);
  // The names and texts that hold this fixture's own paths or ids.
  Tree tree = f.Snapshot();
  for (auto it = tree.begin(); it != tree.end();) {
    const bool own = it->first.rfind("handover-", 0) == 0 ||
                     it->first.rfind("~handover.journal", 0) == 0 || it->first == "~finished.file";
    it = own ? tree.erase(it) : std::next(it);
  }
  return {status, outcome, tree, true};
}

TEST(Finish, ARecordCutShortIsNeverTakenForWhole) {
  // A crash while a record is appended leaves part of it: finishing reads
  // the journal as it was before that record, never the part as a record.
  for (std::size_t lines = 1;; ++lines) {
    SCOPED_TRACE("after record " + std::to_string(lines));
    const CutResult before = FinishCutJournal(lines, 0);
    if (!before.cut) break;
    for (std::size_t extra : {std::size_t{1}, std::size_t{9}, std::size_t{12}}) {
      const CutResult torn = FinishCutJournal(lines, extra);
      if (!torn.cut) continue;
      SCOPED_TRACE("and " + std::to_string(extra) + " bytes of the next");
      EXPECT_EQ(torn.status, before.status);
      EXPECT_EQ(torn.outcome, before.outcome) << handover_outcome_text(torn.outcome);
      EXPECT_EQ(torn.tree, before.tree) << testutil::Describe(torn.tree);
    }
  }
}

// Gives the journal's helper record ("<checksum> helper <pid> <start time>")
// another process id and start time; `line` maps "helper <pid> <start>".
void NameInJournal(AppFixture& f, const std::function<std::string(const std::string&)>& line) {
  const std::string journal = f.Path("~handover.journal");
  std::string text = testutil::ReadBytes(journal).value_or("");
  const std::size_t kind = text.find(" helper ");
  ASSERT_NE(kind, std::string::npos) << text;
  const std::size_t at = text.rfind('\n', kind) + 1;
  const std::size_t end = text.find('\n', kind);
  const std::string changed = line(text.substr(kind + 1, end - kind - 1));
  unsigned long long pid = 0, start = 0;
  ASSERT_EQ(std::sscanf(changed.c_str(), "helper %llu %llu", &pid, &start), 2) << changed;
  client::detail::ProcessIdentity helper;
  helper.pid = static_cast<std::int32_t>(pid);
  helper.start = start;
  text.replace(at, end + 1 - at, client::detail::HelperRecord(helper));
  testutil::WriteBytes(journal, text);
}

// The helper's process id is used again by a process that lives on: it
// started at another time, so it is no helper, and finishing neither waits
// for it nor answers BUSY.
TEST(Finish, AProcessIdUsedAgainIsNotWaitedFor) {
  {
    SCOPED_TRACE("the stand-in helper's id, another start time");
    AppFixture f;
    ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
    NameInJournal(f, [](const std::string& line) {
      const std::size_t blank = line.rfind(' ');
      return line.substr(0, blank + 1) + std::to_string(std::stoull(line.substr(blank + 1)) + 1);
    });
    fake::FakeProcessSetup setup;
    setup.helper_runs = true;  // a process of that id lives
    fake::FakeProcesses(setup);
    handover_outcome outcome = HANDOVER_APPLIED;
    EXPECT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
    EXPECT_EQ(outcome, HANDOVER_NOT_STARTED);
    EXPECT_EQ(f.Snapshot(), kOld);
  }
  {
    SCOPED_TRACE("this very process, a real one, another start time");
    AppFixture f;
    ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
    fake::InstallTestBackend();  // the real process calls from here on
    const std::int32_t pid = CurrentProcessId();
    const ProcessHandle self = OpenWaitableProcess(pid);
    ASSERT_TRUE(self.open);
    const std::uint64_t started = ProcessStartTime(self);
    CloseProcess(self);
    NameInJournal(f, [&](const std::string&) {
      return "helper " + std::to_string(pid) + " " + std::to_string(started + 1);
    });
    handover_outcome outcome = HANDOVER_APPLIED;
    EXPECT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
    EXPECT_EQ(outcome, HANDOVER_NOT_STARTED);
    EXPECT_EQ(f.Snapshot(), kOld);
  }
}

}  // namespace
}  // namespace handover

// Files that the new version no longer has: marked with the update, and
// removed by finishing once the update is APPLIED, never otherwise. The
// fixture's update marks "old-v1-only.txt", so the outcome table and the
// crash sweeps cover the removal too; these are the cases of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "client/client_fixture.h"
#include "contract/file_names.h"
#include "handover/client.h"
#include "os/test/fake_processes.h"
#include "os/test/fault_injection.h"

namespace handover {
namespace {

namespace fs = std::filesystem;
using testutil::AppFixture;
using testutil::Tree;

Tree Without(Tree tree, const std::string& name) {
  tree.erase(name);
  return tree;
}

struct Refusal {
  const char* name;
  const char* target;  // relative; "/abs" stands for itself, "" for NULL
  handover_status status;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

const Refusal kRefusals[] = {
    {"Null", "", HANDOVER_ERROR_ARGUMENT},
    {"Relative", "relative.txt", HANDOVER_ERROR_ARGUMENT},
    {"Directory", "lib", HANDOVER_ERROR_ARGUMENT},
    {"Missing", "missing.txt", HANDOVER_ERROR_IO},
    {"MarkedTwice", "old-v1-only.txt", HANDOVER_ERROR_ARGUMENT},
    {"StagedToo", "data.txt", HANDOVER_ERROR_ARGUMENT},
    {"AStagedName", "keep.txt.~up", HANDOVER_ERROR_ARGUMENT},
    {"ABackupName", "keep.txt.~bf", HANDOVER_ERROR_ARGUMENT},
    {"TheJournal", "~handover.journal", HANDOVER_ERROR_ARGUMENT},
    {"TheList", "~finished.file", HANDOVER_ERROR_ARGUMENT},
    {"TheHelper", "handover.exe", HANDOVER_ERROR_ARGUMENT},
    {"TheScript", "killme.bat", HANDOVER_ERROR_ARGUMENT},
};

class RemovalRefused : public ::testing::TestWithParam<Refusal> {};

// A refused mark changes nothing: the update goes on as staged.
TEST_P(RemovalRefused, AndTheUpdateGoesOnAsBefore) {
  const Refusal& r = GetParam();
  AppFixture f;
  handover_update* update = nullptr;
  ASSERT_EQ(f.Stage(&update), HANDOVER_OK);
  // Made after begin, which would wait for a script to end.
  for (const char* name : {"keep.txt.~up", "keep.txt.~bf", "handover.exe", "killme.bat"}) {
    if (r.target == std::string(name)) testutil::WriteBytes(f.Path(name), "there");
  }
  const Tree staged = f.Snapshot();
  std::string target = r.target;
  if (!target.empty() && target != "relative.txt") target = f.Path(target);
  EXPECT_EQ(handover_stage_removal(update, target.empty() ? nullptr : target.c_str()), r.status);
  EXPECT_EQ(f.Snapshot(), staged);
  for (const char* name : {"keep.txt.~up", "keep.txt.~bf", "handover.exe", "killme.bat"}) {
    fs::remove(f.Path(name));
  }
  ASSERT_EQ(handover_commit(update, f.HelperSource().c_str(), "App.exe", 0),
            HANDOVER_ERROR_TIMEOUT);
  handover_abort(update);
  f.RunHelper();
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  ASSERT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_APPLIED);
  EXPECT_EQ(f.UserFiles(), AppFixture::NewTree());
}

INSTANTIATE_TEST_SUITE_P(Client, RemovalRefused, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RemovalRefused, WithoutAnUpdate) {
  EXPECT_EQ(handover_stage_removal(nullptr, "/x"), HANDOVER_ERROR_ARGUMENT);
}

// Marked first, a target cannot then be staged.
TEST(RemovalRefused, StagingAMarkedTarget) {
  AppFixture f;
  handover_update* update = nullptr;
  ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
  ASSERT_EQ(handover_stage_removal(update, f.Path("keep.txt").c_str()), HANDOVER_OK);
  const std::string bytes = "new";
  EXPECT_EQ(handover_stage_bytes(update, f.Path("keep.txt").c_str(), bytes.data(), bytes.size()),
            HANDOVER_ERROR_ARGUMENT);
  handover_abort(update);
  EXPECT_EQ(f.UserFiles(), AppFixture::OldTree());
}

// Someone else's file at the marked name, put there after the mark, stays.
TEST(Removal, OnlyTheMarkedFileGoes) {
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  f.RunHelper();
  testutil::WriteBytes(f.Path("foreign"), "foreign");
  fs::remove(f.Path("old-v1-only.txt"));
  fs::rename(f.Path("foreign"), f.Path("old-v1-only.txt"));
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  ASSERT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_APPLIED);
  Tree expected = AppFixture::NewTree();
  expected["old-v1-only.txt"] = "foreign";
  EXPECT_EQ(f.UserFiles(), expected);
}

// An update may consist of removals alone; the helper still ends the
// application first, as the files may be in use.
handover_status MarkAndCommit(AppFixture& f, const char* relative) {
  handover_update* update = nullptr;
  handover_status status = handover_begin(f.AppDir().c_str(), &update);
  if (status == HANDOVER_OK) status = handover_stage_removal(update, f.Path(relative).c_str());
  if (status == HANDOVER_OK) {
    status = handover_commit(update, f.HelperSource().c_str(), "App.exe", 0);
  }
  handover_abort(update);
  return status;
}

TEST(Removal, AloneIsAnUpdate) {
  AppFixture f;
  ASSERT_EQ(MarkAndCommit(f, "lib/core.dll"), HANDOVER_ERROR_TIMEOUT);
  EXPECT_EQ(testutil::ReadBytes(f.Path("~finished.file")), std::string());
  f.RunHelper();
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  ASSERT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_APPLIED);
  EXPECT_EQ(f.UserFiles(), Without(AppFixture::OldTree(), "lib/core.dll"));
}

// Before the helper has taken the list, nothing is applied.
TEST(Removal, AloneAndNeverHandedOverKeepsTheFile) {
  AppFixture f;
  ASSERT_EQ(MarkAndCommit(f, "lib/core.dll"), HANDOVER_ERROR_TIMEOUT);
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  ASSERT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_NOT_STARTED);
  EXPECT_EQ(f.UserFiles(), AppFixture::OldTree());
}

// The update committed and applied by the helper, and the marked file held
// open for the next `deletes` tries to delete it.
void AppliedWithTheMarkedFileHeld(AppFixture& f, long deletes) {
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  f.RunHelper();
  fake::FaultPlan plan;
  plan.kinds = fake::kRemoveFile;
  plan.k = 1;
  plan.count = deletes;
  plan.path = f.Path("old-v1-only.txt");
  fake::SetFaultPlan(plan);
}

// A file held open cannot be removed yet: the update is applied all the
// same, and a later call removes the file once it is let go.
TEST(Removal, HeldFileIsRemovedOnceLetGo) {
  AppFixture f;
  // By the repair, and when its leftovers are tried at once.
  AppliedWithTheMarkedFileHeld(f, 2);
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_APPLIED);
  EXPECT_TRUE(fs::exists(f.Path("old-v1-only.txt")));
  fake::SetFaultPlan(fake::FaultPlan());
  ASSERT_EQ(handover_confirm(f.AppDir().c_str()), HANDOVER_OK);
  EXPECT_EQ(f.Snapshot(), AppFixture::NewTree());
}

// A marked file still held when the next update begins belongs to the
// update that marked it: it stays where it is, and the new journal does not
// name it (a journal whose leftover is a file of no update of its own is
// taken for damaged).
TEST(Removal, HeldFileStaysOutOfTheNextUpdatesJournal) {
  AppFixture f;
  AppliedWithTheMarkedFileHeld(f, 1000);
  const std::string journal = f.Path(kJournalName);
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  ASSERT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_APPLIED);
  EXPECT_NE(testutil::ReadBytes(journal).value_or("").find("old-v1-only.txt"), std::string::npos)
      << "a leftover of its own update";
  handover_update* update = nullptr;
  ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
  EXPECT_EQ(testutil::ReadBytes(journal).value_or("").find("old-v1-only.txt"), std::string::npos);
  handover_abort(update);
  fake::SetFaultPlan(fake::FaultPlan());
  EXPECT_TRUE(fs::exists(f.Path("old-v1-only.txt")));
  outcome = HANDOVER_APPLIED;
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_NOTHING_PENDING);
}

}  // namespace
}  // namespace handover

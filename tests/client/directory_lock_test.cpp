// The directory's lock between processes: one holder at a time, however
// their calls interleave.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "client/client_fixture.h"
#include "handover/client.h"
#include "os/test/fault_injection.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace handover {
namespace {

namespace fs = std::filesystem;
using testutil::AppFixture;
using testutil::ScopedTempDir;

// Exit codes of a child: it found the marker of another holder, or begin
// failed otherwise than BUSY (10 + the status).
constexpr int kTwoHolders = 2;
constexpr int kBeginFailed = 10;

TEST(DirectoryLock, OneHolderAmongManyProcessesBeginningAtOnce) {
  if (!testutil::ChildProcessesSupported()) GTEST_SKIP() << "needs fork";
  for (const int processes : {3, 4, 12}) {
    SCOPED_TRACE(processes);
    ScopedTempDir app;
    const std::string app_dir = app.Join("");
    const std::string marker = app.Join("holding");
    const std::vector<int> codes = testutil::RunInChildrenAtOnce(processes, [&](int) {
      for (int held = 0; held < 16;) {
        handover_update* update = nullptr;
        const handover_status status = handover_begin(app_dir.c_str(), &update);
        if (status == HANDOVER_ERROR_BUSY) continue;
        if (status != HANDOVER_OK) {
          std::fprintf(stderr, "begin: %s, system error %d\n", handover_status_text(status),
                       handover_last_system_error());
          testutil::EndProcessAbruptly(kBeginFailed + status);
        }
        // Made only where nothing is: a second holder finds it there.
        std::FILE* file = std::fopen(marker.c_str(), "wx");
        if (file == nullptr) testutil::EndProcessAbruptly(kTwoHolders);
        std::fclose(file);
        std::remove(marker.c_str());
        handover_abort(update);
        ++held;
      }
    });
    ASSERT_EQ(codes.size(), static_cast<size_t>(processes));
    for (const int code : codes) EXPECT_EQ(code, 0) << "2: two held the lock at once; 1x: begin";
  }
}

// Whatever else has the lock's name, with an update waiting to be
// finished: a directory (set aside when it holds something), a link (to a
// file elsewhere, which stays as it is, or to nothing), a pipe. Finishing
// and the next begin work, and a second begin still finds the lock held.
TEST(DirectoryLock, AnOddEntryAtItsNameIsTakenOutOfTheWay) {
  struct OddCase {
    const char* name;
    bool (*make)(const AppFixture& f, const std::string& lock);
    const char* aside;  // where it is kept, or nullptr
  };
  const OddCase cases[] = {
      {"EmptyDirectory",
       [](const AppFixture&, const std::string& lock) { return fs::create_directory(lock); },
       nullptr},
      {"Directory",
       [](const AppFixture&, const std::string& lock) {
         fs::create_directory(lock);
         testutil::WriteBytes(lock + "/x", "kept");
         return true;
       },
       "~handover.lock.aside-1/x"},
      {"LinkToAFile",
       [](const AppFixture& f, const std::string& lock) {
         fs::create_symlink(testutil::PathOf(f.Path("data.txt")), testutil::PathOf(lock));
         return true;
       },
       nullptr},
      {"LinkToNothing",
       [](const AppFixture& f, const std::string& lock) {
         fs::create_symlink(testutil::PathOf(f.Path("missing")), testutil::PathOf(lock));
         return true;
       },
       nullptr},
      {"Pipe", [](const AppFixture&, const std::string& lock) { return testutil::MakeFifo(lock); },
       nullptr},
  };
  for (const OddCase& c : cases) {
    SCOPED_TRACE(c.name);
    AppFixture f;
    ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
    f.RunHelper();
    f.NextProcess();
    const std::string lock = f.Path("~handover.lock");
    fs::remove(testutil::PathOf(lock));
    bool made = false;
    try {
      made = c.make(f, lock);
    } catch (const fs::filesystem_error&) {
      // No symbolic links here (Windows without the right).
    }
    if (!made) continue;
    handover_outcome outcome = HANDOVER_NOTHING_PENDING;
    EXPECT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
    EXPECT_EQ(outcome, HANDOVER_APPLIED);
    handover_update* update = nullptr;
    ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
    handover_update* second = nullptr;
    EXPECT_EQ(handover_begin(f.AppDir().c_str(), &second), HANDOVER_ERROR_BUSY);
    handover_abort(update);
    testutil::Tree expected = AppFixture::NewTree();
    if (c.aside != nullptr) expected[c.aside] = "kept";
    if (c.aside != nullptr) expected["~handover.lock.aside-1"] = "<dir>";
    EXPECT_EQ(f.UserFiles(), expected) << testutil::Describe(f.Snapshot());
  }
}

// A lock file that cannot be opened (another user's, say) or locked, with
// an update waiting to be finished: IO, and the reason names the lock; once
// it is gone, finishing and the next begin work.
TEST(DirectoryLock, ALockThatCannotBeTakenIsNamed) {
  constexpr int kAccessDenied = 13;
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  f.RunHelper();
  f.NextProcess();
  fake::FaultPlan plan{fake::kTakeLockFile, 1, fake::FaultAction::kFail};
  plan.error = kAccessDenied;
  plan.count = 2;
  fake::SetFaultPlan(plan);
  handover_outcome outcome = HANDOVER_APPLIED;
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_ERROR_IO);
  EXPECT_EQ(outcome, HANDOVER_NOTHING_PENDING);
  EXPECT_EQ(handover_confirm(f.AppDir().c_str()), HANDOVER_ERROR_IO);
  EXPECT_EQ(handover_reason_step(), HANDOVER_STEP_LOCK);
  EXPECT_EQ(handover_reason_system_error(), kAccessDenied);
  const std::string lock = f.Path("~handover.lock");
  std::vector<char> target(lock.size() + 1);
  ASSERT_EQ(handover_reason_target(target.data(), target.size(), nullptr), HANDOVER_OK);
  EXPECT_EQ(std::string(target.data()), lock);
  EXPECT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_APPLIED);
  EXPECT_EQ(handover_reason_step(), HANDOVER_STEP_NONE);
  handover_update* update = nullptr;
  ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
  handover_abort(update);
  EXPECT_EQ(f.UserFiles(), AppFixture::NewTree());
}

}  // namespace
}  // namespace handover

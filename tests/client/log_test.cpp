// The library's log: one function for the process, one line of UTF-8 for
// each thing it does, every failure with the system's error.
#include <gtest/gtest.h>

#include <climits>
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

const int kHeld = IsFileLockError(32) ? 32 : 13;

struct Lines {
  std::vector<std::string> lines;
};

void Collect(void* context, const char* line) {
  static_cast<Lines*>(context)->lines.push_back(line);
}

// Sets the log for one test and takes it away again.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { handover_set_log(Collect, &log_); }
  void TearDown() override { handover_set_log(nullptr, nullptr); }

  // The index of the first line from `from` on that holds every one of
  // `parts`; fails the test when there is none.
  std::size_t Find(const std::vector<std::string>& parts, std::size_t from = 0) {
    for (std::size_t i = from; i < log_.lines.size(); ++i) {
      bool all = true;
      for (const std::string& part : parts)
        all = all && log_.lines[i].find(part) != std::string::npos;
      if (all) return i;
    }
    std::string text;
    for (const std::string& line : log_.lines) text += "  " + line + "\n";
    ADD_FAILURE() << "no line with " << ::testing::PrintToString(parts) << " after line " << from
                  << " in\n"
                  << text;
    return log_.lines.size();
  }

  Lines log_;
};

TEST_F(LogTest, TellsEveryStepOfAnUpdate) {
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  f.RunHelperProgram();
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  ASSERT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  ASSERT_EQ(outcome, HANDOVER_APPLIED);
  std::size_t at = Find({"begin", f.AppDir()});
  at = Find({"stage", f.Path("plugins/extra/new.dat"), "5 bytes"}, at);
  at = Find({"stage", f.Path("App.exe"), "7 bytes"}, at);
  at = Find({"stage", f.Path("data.txt"), "8 bytes"}, at);
  at = Find({"stage", f.Path("lib/core.dll"), "8 bytes"}, at);
  at = Find({"mark for removal", f.Path("old-v1-only.txt")}, at);
  at = Find({"commit", "helper", "process " + std::to_string(fake::FakeHelperPid())}, at);
  at = Find({"finish", "HANDOVER_APPLIED"}, at);
  for (const char* target : {"plugins/extra/new.dat", "App.exe", "data.txt", "lib/core.dll"}) {
    Find({"finish", f.Path(target), "new version"}, at);
  }
  Find({"finish", f.Path("old-v1-only.txt"), "removed"}, at);
  for (const std::string& line : log_.lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  }
}

// The library's own failures and the helper's, each with its error code
// and the system's text for it.
TEST_F(LogTest, TellsEveryFailureWithTheSystemError) {
  AppFixture f;
  handover_update* update = nullptr;
  ASSERT_EQ(f.Stage(&update), HANDOVER_OK);
  EXPECT_EQ(
      handover_stage_file(update, f.Path("missing.txt").c_str(), f.DownloadPath("missing").c_str()),
      HANDOVER_ERROR_IO);
  const int missing = handover_last_system_error();
  ASSERT_NE(missing, 0);
  Find({"handover_stage_file", f.Path("missing.txt"), "HANDOVER_ERROR_IO",
        "system error " + std::to_string(missing), SystemErrorText(missing).substr(0, 8)});
  ASSERT_EQ(handover_commit(update, f.HelperSource().c_str(), "App.exe", 0),
            HANDOVER_ERROR_TIMEOUT);
  handover_abort(update);
  FaultPlan plan;
  plan.kinds = fake::kRenameNoReplace;
  plan.k = 1;
  plan.count = LONG_MAX;
  plan.error = kHeld;
  plan.path = f.Path("data.txt");
  fake::SetFaultPlan(plan);
  f.RunHelperProgram();
  fake::SetFaultPlan(FaultPlan());
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  ASSERT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  ASSERT_EQ(outcome, HANDOVER_ROLLED_BACK);
  const std::size_t at = Find({"helper", "waited", f.Path("data.txt")});
  Find({"helper", "backup", f.Path("data.txt"), "system error " + std::to_string(kHeld)}, at);
  Find({"finish", "HANDOVER_ROLLED_BACK"});
  Find({"reason", "HANDOVER_STEP_BACKUP", f.Path("data.txt"),
        "system error " + std::to_string(kHeld)});
  Find({"finish", f.Path("App.exe"), "previous version"});
  Find({"finish", f.Path("plugins/extra/new.dat"), "added file removed"});
  Find({"finish", f.Path("old-v1-only.txt"), "kept"});
}

TEST_F(LogTest, CancelAndAbortAreTold) {
  AppFixture f;
  handover_update* update = nullptr;
  ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
  ASSERT_EQ(handover_set_progress(
                update, [](void*, unsigned long long, unsigned long long) { return 1; }, nullptr),
            HANDOVER_OK);
  const std::string bytes = "new";
  EXPECT_EQ(handover_stage_bytes(update, f.Path("data.txt").c_str(), bytes.data(), bytes.size()),
            HANDOVER_CANCELLED);
  Find({"stage", f.Path("data.txt"), "cancelled"});
  handover_abort(update);
  Find({"abort"});
}

// Unset again, the function hears nothing.
TEST_F(LogTest, NoFunctionNoLines) {
  handover_set_log(nullptr, nullptr);
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  ASSERT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_TRUE(log_.lines.empty());
}

}  // namespace
}  // namespace handover

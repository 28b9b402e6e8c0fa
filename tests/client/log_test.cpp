// The library's log: one function for the process, one line of UTF-8 for
// each thing it does, every failure with the system's error.
#include <gtest/gtest.h>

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

// The same number is injected as the rename failure and then searched for in the log, so the
// failure test compares like with like.
const int kHeld = testutil::HeldFileError();

// A line as handover_set_log_event passes it.
struct Event {
  handover_log_level level;
  handover_status status;
  int system_error;
  // A copy of the text, so an event stays readable after the callback has returned.
  std::string line;
};

// While both callbacks are set, the two vectors run in parallel: `events[i]` describes `lines[i]`.
// `ExpectDetail` relies on that, because it takes an index that `Find` got from `lines`.
struct Lines {
  std::vector<std::string> lines;
  std::vector<Event> events;
};

// `context` has to be the `Lines` registered along with the function; the cast from `void*` checks
// nothing.
void Collect(void* context, const char* line) {
  static_cast<Lines*>(context)->lines.push_back(line);
}

void CollectEvent(void* context, handover_log_level level, handover_status status, int system_error,
                  const char* line) {
  Lines* lines = static_cast<Lines*>(context);
  // The line-only function hears each line first.
  EXPECT_EQ(lines->lines.size(), lines->events.size() + 1) << line;
  // This push makes the sizes equal again. For the third line, `lines` already holds 3 and
  // `events` still 2, which is what the check above expects.
  lines->events.push_back({level, status, system_error, line});
}

// For use without `Collect`: `lines` then stays empty, so the size check in `CollectEvent` would
// fail at the first event (0 against 1).
void CollectEventAlone(void* context, handover_log_level level, handover_status status,
                       int system_error, const char* line) {
  static_cast<Lines*>(context)->events.push_back({level, status, system_error, line});
}

// Sets both log functions for one test and takes them away again.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both functions get the address of `log_`, a member of this fixture, so they must be unset
    // before the fixture is destroyed.
    handover_set_log(Collect, &log_);
    handover_set_log_event(CollectEvent, &log_);
  }
  void TearDown() override {
    handover_set_log(nullptr, nullptr);
    handover_set_log_event(nullptr, nullptr);
    // Both heard the same lines.
    ASSERT_EQ(log_.events.size(), log_.lines.size());
    // One index serves both vectors, so the sizes have to be asserted equal before this loop.
    for (std::size_t i = 0; i < log_.lines.size(); ++i) {
      EXPECT_EQ(log_.events[i].line, log_.lines[i]);
    }
  }

  // What the line at `index` tells besides its text.
  void ExpectDetail(std::size_t index, handover_log_level level, handover_status status,
                    int system_error) {
    // Stops the out-of-range index that `Find` returns when nothing matched. The assertion leaves
    // only this helper; the calling test goes on.
    ASSERT_LT(index, log_.events.size());
    const Event& event = log_.events[index];
    EXPECT_EQ(event.level, level) << event.line;
    EXPECT_EQ(event.status, status) << event.line;
    EXPECT_EQ(event.system_error, system_error) << event.line;
  }

  // The index of the first line from `from` on that holds every one of
  // `parts`; fails the test when there is none.
  std::size_t Find(const std::vector<std::string>& parts, std::size_t from = 0) {
    // The search includes `from` itself. Passing the last result back in therefore checks that
    // lines come in order, but lets two searches match the same line.
    for (std::size_t i = from; i < log_.lines.size(); ++i) {
      bool all = true;
      for (const std::string& part : parts)
        all = all && log_.lines[i].find(part) != std::string::npos;
      if (all) return i;
    }
    // The whole log goes into the failure message, since the missing line may be there with other
    // wording.
    std::string text;
    for (const std::string& line : log_.lines) text += "  " + line + "\n";
    ADD_FAILURE() << "no line with " << ::testing::PrintToString(parts) << " after line " << from
                  << " in\n"
                  << text;
    // `ADD_FAILURE` does not return, so an index is still needed. One past the end makes
    // `ExpectDetail` fail and leaves a later search from here nothing to look at.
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
  // From here `at` is handed from search to search, so the steps must appear in this order.
  std::size_t at = Find({"begin", f.AppDir()});
  ExpectDetail(at, HANDOVER_LOG_INFO, HANDOVER_OK, 0);
  at = Find({"stage", f.Path("plugins/extra/new.dat"), "5 bytes"}, at);
  at = Find({"stage", f.Path("App.exe"), "7 bytes"}, at);
  at = Find({"stage", f.Path("data.txt"), "8 bytes"}, at);
  at = Find({"stage", f.Path("lib/core.dll"), "8 bytes"}, at);
  at = Find({"mark for removal", f.Path("old-v1-only.txt")}, at);
  at = Find({"commit", "helper", "process " + std::to_string(fake::FakeHelperPid())}, at);
  at = Find({"finish", "HANDOVER_APPLIED"}, at);
  // Each of these searches starts at the same outcome line, so the per-file lines may follow it in
  // any order.
  for (const char* target : {"plugins/extra/new.dat", "App.exe", "data.txt", "lib/core.dll"}) {
    Find({"finish", f.Path(target), "new version"}, at);
  }
  Find({"finish", f.Path("old-v1-only.txt"), "removed"}, at);
  for (const std::string& line : log_.lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  }
  // Nothing failed but the commit's wait (the stand-in helper never ends
  // this process).
  for (std::size_t i = 0; i < log_.events.size(); ++i) {
    if (log_.lines[i].find("HANDOVER_ERROR_TIMEOUT") != std::string::npos) {
      ExpectDetail(i, HANDOVER_LOG_ERROR, HANDOVER_ERROR_TIMEOUT, 0);
    } else {
      ExpectDetail(i, HANDOVER_LOG_INFO, HANDOVER_OK, 0);
    }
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
  // Read straight after the failing call, before further library calls, because the expected log
  // text is built from it.
  const int missing = handover_last_system_error();
  ASSERT_NE(missing, 0);
  // The number must appear in full, but only the first 8 characters of the system's text are
  // compared.
  ExpectDetail(
      Find({"handover_stage_file", f.Path("missing.txt"), "HANDOVER_ERROR_IO",
            "system error " + std::to_string(missing), SystemErrorText(missing).substr(0, 8)}),
      HANDOVER_LOG_ERROR, HANDOVER_ERROR_IO, missing);
  // The failed stage does not spoil the update: the commit still gets as far as its wait.
  ASSERT_EQ(handover_commit(update, f.HelperSource().c_str(), "App.exe", 0),
            HANDOVER_ERROR_TIMEOUT);
  handover_abort(update);
  fake::SetFaultPlan(testutil::Always(fake::kRenameNoReplace, f, "data.txt", kHeld));
  f.RunHelperProgram();
  // The plan covers only the helper's run; left in place, it would also refuse renames that
  // finishing makes.
  fake::SetFaultPlan(FaultPlan());
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  ASSERT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  ASSERT_EQ(outcome, HANDOVER_ROLLED_BACK);
  // The wait is logged as a warning with no error of its own. The failed backup is searched for
  // from this line on, so it cannot come before it.
  const std::size_t at = Find({"helper", "waited", f.Path("data.txt")});
  ExpectDetail(at, HANDOVER_LOG_WARNING, HANDOVER_OK, 0);
  ExpectDetail(
      Find({"helper", "backup", f.Path("data.txt"), "system error " + std::to_string(kHeld)}, at),
      HANDOVER_LOG_WARNING, HANDOVER_ERROR_IO, kHeld);
  ExpectDetail(Find({"finish", "HANDOVER_ROLLED_BACK"}), HANDOVER_LOG_INFO, HANDOVER_OK, 0);
  // Status and system error are independent here: the reason line carries `HANDOVER_OK`, as
  // finishing itself succeeded, together with the error that made the helper roll back.
  ExpectDetail(Find({"reason", "HANDOVER_STEP_BACKUP", f.Path("data.txt"),
                     "system error " + std::to_string(kHeld)}),
               HANDOVER_LOG_WARNING, HANDOVER_OK, kHeld);
  Find({"finish", f.Path("App.exe"), "previous version"});
  Find({"finish", f.Path("plugins/extra/new.dat"), "added file removed"});
  Find({"finish", f.Path("old-v1-only.txt"), "kept"});
}

TEST_F(LogTest, CancelAndAbortAreTold) {
  AppFixture f;
  handover_update* update = nullptr;
  ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
  // A progress callback that returns nonzero cancels the staging.
  ASSERT_EQ(handover_set_progress(
                update, [](void*, unsigned long long, unsigned long long) { return 1; }, nullptr),
            HANDOVER_OK);
  const std::string bytes = "new";
  EXPECT_EQ(handover_stage_bytes(update, f.Path("data.txt").c_str(), bytes.data(), bytes.size()),
            HANDOVER_CANCELLED);
  const std::size_t cancelled = Find({"stage", f.Path("data.txt"), "cancelled"});
  ExpectDetail(cancelled, HANDOVER_LOG_WARNING, HANDOVER_CANCELLED, 0);
  // One cancellation gives two lines, the step's and then the one naming the function called. The
  // match is case-sensitive, so "cancelled" does not find `HANDOVER_CANCELLED`.
  ExpectDetail(Find({"handover_stage_bytes", "HANDOVER_CANCELLED"}, cancelled),
               HANDOVER_LOG_WARNING, HANDOVER_CANCELLED, 0);
  handover_abort(update);
  ExpectDetail(Find({"abort"}), HANDOVER_LOG_INFO, HANDOVER_OK, 0);
}

// Each function is set on its own: either alone hears every line, and
// unset again hears nothing.
TEST_F(LogTest, EachFunctionOnItsOwn) {
  struct Case {
    bool line_only;
    bool event;
  };
  // The case with neither function comes last, so no callback still points at a destroyed `heard`
  // when the loop ends.
  for (const Case c : {Case{true, false}, Case{false, true}, Case{false, false}}) {
    SCOPED_TRACE(std::string(c.line_only ? "line" : "") + (c.event ? "event" : ""));
    // Declared before the fixture `f` and so destroyed after it: lines logged while `f` is torn
    // down still have somewhere to go.
    Lines heard;
    // Replaces what `SetUp` registered, which is why `log_` must still be empty after the loop.
    handover_set_log(c.line_only ? Collect : nullptr, &heard);
    handover_set_log_event(c.event ? CollectEventAlone : nullptr, &heard);
    AppFixture f;
    ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
    handover_outcome outcome = HANDOVER_NOTHING_PENDING;
    ASSERT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
    EXPECT_EQ(heard.lines.empty(), !c.line_only);
    EXPECT_EQ(heard.events.empty(), !c.event);
  }
  EXPECT_TRUE(log_.lines.empty());
}

TEST(LogLevelText, NamesEveryLevel) {
  // `EXPECT_STREQ` compares the characters; `EXPECT_EQ` on two `const char*` would compare
  // addresses.
  EXPECT_STREQ(handover_log_level_text(HANDOVER_LOG_INFO), "HANDOVER_LOG_INFO");
  EXPECT_STREQ(handover_log_level_text(HANDOVER_LOG_WARNING), "HANDOVER_LOG_WARNING");
  EXPECT_STREQ(handover_log_level_text(HANDOVER_LOG_ERROR), "HANDOVER_LOG_ERROR");
  EXPECT_STREQ(handover_log_level_text(static_cast<handover_log_level>(7)), "HANDOVER_LOG_UNKNOWN");
}

}  // namespace
}  // namespace handover

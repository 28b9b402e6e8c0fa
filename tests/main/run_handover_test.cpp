/*
 * Runs the whole handover program inside the test process, with fake processes and real files in a
 * temporary folder. A test hands the fake a command line, calls RunHandover, and catches the
 * exception by which the fake stands for the end of the process. It then reads the outcome from
 * the fake's process log and from the files left in the folder: the app, its staged successor and
 * the list of pending files. The program keeps its state in globals, so the fixture clears them
 * before each test.
 */
#include "main/run_handover.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "contract/file_names.h"
#include "main/error_report.h"
#include "os/test/fake_processes.h"
#include "os/test/fault_injection.h"
#include "rtl/rtl_errors.h"
#include "support/temp_dir.h"

namespace handover {
namespace {

namespace fs = std::filesystem;

// ERROR_FILENAME_EXCED_RANGE on Windows, ENAMETOOLONG on Linux: only its text
// is used.
constexpr int kFileNameTooLong = 36;
using handover::testutil::ReadBytes;
using handover::testutil::ScopedTempDir;
using handover::testutil::WriteBytes;

class RunHandoverTest : public ::testing::Test {
 protected:
  // Must also work on a folder that a run has already changed: one test calls it again between two
  // runs to get the old app, the staged file and the list back.
  void SetUp() override {
    handover::fake::InstallTestBackend();
    AppDir.clear();
    RelaunchName.clear();
    CallerProcess = ProcessHandle();
    WriteBytes(dir_.Join("handover.exe"), "program");
    WriteBytes(dir_.Join("App.exe"), "old app");
    WriteBytes(StagedFileName(dir_.Join("App.exe")), "new app");
    // The list names the live file, not the staged one. The staged name is worked out from it with
    // StagedFileName, as two lines above.
    WriteBytes(ListPath(), "0=" + dir_.Join("App.exe") + "\r\n");
  }
  void TearDown() override { handover::fake::UninstallTestBackend(); }

  std::string ListPath() const { return dir_.Join("~finished.file"); }

  // Returns the exit code the program ended with. Reaching the end of RunHandover without ending
  // the process is a failure, reported here, and gives -1, which no test expects. Exceptions other
  // than ProcessEnded pass through to the test.
  int Run(const std::string& arguments, bool process_opens = true) {
    // The program's own path is quoted, so a temporary folder with blanks in its name still counts
    // as one word of the command line.
    handover::fake::FakeProcesses({dir_.Join("handover.exe"),
                                   "\"" + dir_.Join("handover.exe") + "\" " + arguments,
                                   process_opens, true});
    try {
      RunHandover();
    } catch (const handover::fake::ProcessEnded& ended) {
      return ended.exit_code;
    }
    ADD_FAILURE() << "RunHandover returned";
    return -1;
  }

  ScopedTempDir dir_;
};

struct ModeCase {
  const char* name;
  std::string arguments;
  bool apply;
  std::string relaunch_name;  // after AppDir
  // The process id that must be opened. It is 0 and not compared where apply is false.
  std::int32_t pid;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class RunHandoverModeTest : public RunHandoverTest,
                            public ::testing::WithParamInterface<ModeCase> {};

// Both modes must relaunch one target and write one script. They differ in what happens to the
// caller, the list and the staged file.
TEST_P(RunHandoverModeTest, ChoosesTheModeFromTheCommandLine) {
  const ModeCase& c = GetParam();
  EXPECT_EQ(Run(c.arguments), 0);
  const auto& log = handover::fake::ProcessLog();
  EXPECT_EQ(AppDir, dir_.Join(""));
  ASSERT_EQ(log.shell_targets.size(), 1u);
  // The name is appended without a separator, so AppDir has to end with one. With no relaunch name
  // the target is the folder itself.
  EXPECT_EQ(log.shell_targets[0], AppDir + c.relaunch_name);
  EXPECT_EQ(log.script_command_lines.size(), 1u);
  if (c.apply) {
    // The caller is opened by its id, ended and closed once, and a single pause follows.
    EXPECT_EQ(log.opened_pids, std::vector<std::int32_t>{c.pid});
    EXPECT_EQ(log.terminated, 1);
    EXPECT_EQ(log.closed, 1);
    EXPECT_EQ(log.pauses, std::vector<unsigned>{1000});
    EXPECT_FALSE(fs::exists(ListPath()));
    EXPECT_EQ(ReadBytes(dir_.Join("App.exe")), "new app");
  } else {
    EXPECT_TRUE(log.opened_pids.empty());
    EXPECT_TRUE(log.pauses.empty());
    EXPECT_TRUE(fs::exists(ListPath()));  // rolled back, kept
    EXPECT_EQ(ReadBytes(dir_.Join("App.exe")), "old app");
    // A rollback removes the staged file but leaves the old app and the list as they were.
    EXPECT_FALSE(fs::exists(StagedFileName(dir_.Join("App.exe"))));
  }
}

// Only exactly two arguments give a relaunch name, and only a process id from 1 to 2147483647
// applies the update. Hex works with $ or 0x: $1F4 is 256 + 240 + 4 = 500. Blanks before the
// number are accepted, blanks after it are not. $80000000 is 2147483648, one past the largest id,
// and is refused like its decimal form.
INSTANTIATE_TEST_SUITE_P(
    Table, RunHandoverModeTest,
    ::testing::Values(
        ModeCase{"NoArguments", "", false, "", 0}, ModeCase{"OneArgument", "App.exe", false, "", 0},
        ModeCase{"ThreeArguments", "App.exe 500 x", false, "", 0},
        ModeCase{"EmptyFirstArgumentIsNotCounted", "\"\" 500", false, "", 0},
        ModeCase{"PidZero", "App.exe 0", false, "App.exe", 0},
        ModeCase{"PidNegative", "App.exe -1", false, "App.exe", 0},
        ModeCase{"PidNotANumber", "App.exe abc", false, "App.exe", 0},
        ModeCase{"PidTrailingGarbage", "App.exe 12x", false, "App.exe", 0},
        ModeCase{"PidTooLarge", "App.exe 2147483648", false, "App.exe", 0},
        ModeCase{"PidNegativeHex", "App.exe $80000000", false, "App.exe", 0},
        ModeCase{"PidTrailingBlankInQuotes", "App.exe \"500 \"", false, "App.exe", 0},
        ModeCase{"PidMinusHex", "App.exe -$1F4", false, "App.exe", 0},
        ModeCase{"Apply", "App.exe 500", true, "App.exe", 500},
        ModeCase{"ApplyHexPid", "App.exe $1F4", true, "App.exe", 500},
        ModeCase{"ApplyPidWithLeadingBlanks", "App.exe \"  500\"", true, "App.exe", 500},
        ModeCase{"ApplyLargestPid", "App.exe 2147483647", true, "App.exe", 2147483647},
        ModeCase{"QuotedNameWithBlanks", "\"My App.exe\" 0x1f4", true, "My App.exe", 500},
        ModeCase{"QuotesJoinInsideName", "My\" \"App.exe 500", true, "My App.exe", 500}),
    [](const auto& info) { return std::string(info.param.name); });

// With no process handle there is nothing to end or close, yet the pause must stay and the update
// must go through.
TEST_F(RunHandoverTest, CallerThatCannotBeOpenedStillGetsThePauseAndTheApply) {
  EXPECT_EQ(Run("App.exe 500", /*process_opens=*/false), 0);
  const auto& log = handover::fake::ProcessLog();
  EXPECT_EQ(log.terminated, 0);
  EXPECT_EQ(log.closed, 0);
  EXPECT_EQ(log.pauses, std::vector<unsigned>{1000});
  EXPECT_EQ(ReadBytes(dir_.Join("App.exe")), "new app");
}

TEST_F(RunHandoverTest, OwnProcessIdIsNotEndedAndTheUpdateIsApplied) {
  // The stand-in's own process id is 4242, in either form.
  for (const char* arguments : {"App.exe 4242", "App.exe $1092"}) {
    // The first pass leaves "new app" in place. Without fresh files the second pass would find the
    // expected content there before it ran.
    SetUp();
    EXPECT_EQ(Run(arguments), 0);
    const auto& log = handover::fake::ProcessLog();
    EXPECT_TRUE(log.opened_pids.empty()) << arguments;
    EXPECT_EQ(log.terminated, 0);
    EXPECT_EQ(log.pauses, std::vector<unsigned>{1000});
    EXPECT_EQ(ReadBytes(dir_.Join("App.exe")), "new app");
    EXPECT_EQ(log.script_command_lines.size(), 1u);
  }
}

TEST_F(RunHandoverTest, ErrorOfTheUpdateIsNotReportedAndTheRunEnds) {
  // Makes the first attempt to hold a file fail, so the update breaks off in the middle of the
  // run.
  handover::fake::SetFaultPlan({handover::fake::kHoldFile, 1});
  EXPECT_EQ(Run("App.exe 500"), 0);
  const auto& log = handover::fake::ProcessLog();
  EXPECT_EQ(log.shell_targets, std::vector<std::string>{AppDir + "App.exe"});
  EXPECT_EQ(log.script_command_lines.size(), 1u);
  EXPECT_TRUE(log.error_boxes.empty());
  // The list survives a failed update.
  EXPECT_TRUE(fs::exists(ListPath()));
}

TEST_F(RunHandoverTest, ScriptThatCannotBeCreatedReachesTheLastChanceHandler) {
  // A folder that already has the script's name makes creating the file fail, whatever rights the
  // test runs with.
  fs::create_directory(dir_.Join("killme.bat"));
  handover::fake::FakeProcesses({dir_.Join("handover.exe"), "prog App.exe 500", true, true});
  try {
    RunHandover();
    FAIL() << "no error";
  } catch (const EFCreateError& error) {
    // The relaunch was asked for before the script was written.
    EXPECT_EQ(handover::fake::ProcessLog().shell_targets.size(), 1u);
    try {
      ReportUnhandledError(error);
    } catch (const handover::fake::ProcessEnded& ended) {
      EXPECT_EQ(ended.exit_code, 1);
    }
    const auto& boxes = handover::fake::ProcessLog().error_boxes;
    ASSERT_EQ(boxes.size(), 1u);
    const std::string& box = boxes[0];
    const std::string head = "Exception EFCreateError in module ";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(box.rfind(head, 0), 0u) << box;
    const size_t at = box.find(" at ", head.size());
    ASSERT_NE(at, std::string::npos) << box;
    const std::string module_name = box.substr(head.size(), at - head.size());
    EXPECT_FALSE(module_name.empty());
    EXPECT_EQ(module_name.find_first_of("\\/"), std::string::npos) << module_name;
    const size_t address_end = box.find(".\r\n", at);
    // The 4 skips " at ", and the 3 below skips the full stop and line break after the address.
    const std::string address = box.substr(at + 4, address_end - at - 4);
    // Eight digits are the minimum; a 64-bit address may need more.
    EXPECT_GE(address.size(), 8u);
    EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << address;
    const std::string message = box.substr(address_end + 3);
    EXPECT_EQ(message, error.Message() + ".\r\n");
    EXPECT_EQ(
        message.rfind("Cannot create file \"" + FullPathOf(dir_.Join("killme.bat")) + "\". ", 0),
        0u)
        << message;
  }
}

TEST_F(RunHandoverTest, ProgramThatCannotLearnItsOwnPathTouchesNothing) {
  // Any directory made up in its place (the root, say) would be another
  // program's: no list is looked for, nothing relaunched, no script written.
  handover::fake::FakeProcesses({"", "prog App.exe 500", true, true, kFileNameTooLong});
  try {
    RunHandover();
    FAIL() << "no error";
  } catch (const EOSError& error) {
    EXPECT_TRUE(handover::fake::RecordedCalls().empty());
    const auto& log = handover::fake::ProcessLog();
    EXPECT_TRUE(log.opened_pids.empty());
    EXPECT_TRUE(log.shell_targets.empty());
    EXPECT_TRUE(log.script_command_lines.empty());
    EXPECT_EQ(error.Message(), "Cannot find the path of the program's own executable file. " +
                                   SysErrorMessage(kFileNameTooLong));
    try {
      ReportUnhandledError(error);
    } catch (const handover::fake::ProcessEnded& ended) {
      EXPECT_EQ(ended.exit_code, 1);
    }
    // The log was bound by reference before the report, so the box added since then shows up in
    // it.
    ASSERT_EQ(log.error_boxes.size(), 1u);
    EXPECT_EQ(log.error_boxes[0].rfind("Exception EOSError in module ", 0), 0u);
  }
  EXPECT_EQ(ReadBytes(dir_.Join("App.exe")), "old app");
  EXPECT_TRUE(fs::exists(ListPath()));
}

// The address is padded to eight upper-case hex digits: 0x1A2B becomes 00001A2B. A message that
// already ends in a full stop gets no second one, and an empty message stays an empty line.
TEST(FormatErrorReportTest, AddsAFullStopOnlyWhereMissing) {
  EXPECT_EQ(FormatErrorReport("EWriteError", "handover.exe", 0x1A2B, "Stream write error"),
            "Exception EWriteError in module handover.exe at 00001A2B.\r\nStream write error.\r\n");
  EXPECT_EQ(FormatErrorReport("E", "m", 0, "Done."),
            "Exception E in module m at 00000000.\r\nDone.\r\n");
  EXPECT_EQ(FormatErrorReport("E", "m", 0xABCDEF12, ""),
            "Exception E in module m at ABCDEF12.\r\n\r\n");
}

}  // namespace
}  // namespace handover

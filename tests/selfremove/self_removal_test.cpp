/*
 * Checks the script text that FillSelfRemovalScript builds and how RemoveSelfAndExit writes and
 * starts it. The first tests pin the exact text, so the later ones can use ScriptFor as the
 * expected content of killme.bat. RemoveSelfAndExitTest runs the routine in a temporary folder
 * against a fake backend, which turns the end of the process into an exception and records calls,
 * command lines and pauses. Its tests call Fake before Run and look at the files and records
 * afterwards.
 */
#include "selfremove/self_removal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "os/os.h"
#include "os/test/fake_processes.h"
#include "os/test/fault_injection.h"
#include "rtl/rtl_errors.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace handover {
namespace {

namespace fs = std::filesystem;
using handover::testutil::ReadBytes;
using handover::testutil::ScopedTempDir;
using handover::testutil::WriteBytes;

std::string ScriptFor(const std::string& exe_path) {
  TStringList lines;
  FillSelfRemovalScript(exe_path, &lines);
  return lines.Text();
}

TEST(SelfRemovalScriptTest, FiveLinesWithThePathBetweenQuotes) {
  // Spaces, a drive root, a POSIX path and characters such as & and ^, which cmd treats specially
  // outside quotes, all go in unchanged.
  const std::string paths[] = {"C:\\App\\handover.exe", "C:\\My Apps\\x y\\handover.exe",
                               "C:\\handover.exe", "/opt/app/handover", "D:\\a&b^c!(d)\\h.exe"};
  for (const std::string& path : paths) {
    const std::string script = ScriptFor(path);
    EXPECT_EQ(script, "@echo off\r\n:loop\r\ndel \"" + path + "\"\r\nif exist \"" + path +
                          "\" goto loop\r\ndel %0\r\n");
    // The fixed text has 57 characters and the path stands in it twice: "C:\handover.exe" has 15,
    // so its script has 57 + 30 = 87.
    EXPECT_EQ(script.size(), 57 + 2 * path.size());
  }
}

TEST(SelfRemovalScriptTest, WithoutAFormOfThePathOnlyTheScriptIsDeleted) {
  // An empty path leaves out the label, the first del and the jump, since there is nothing to wait
  // for.
  EXPECT_EQ(ScriptFor(""), "@echo off\r\ndel %0\r\n");
}

TEST(SelfRemovalScriptTest, PercentSignsAreDoubledInThePathOnly) {
  // A batch file reads %% as one percent sign, so the three in this path become six. The one in %0
  // stays single, as it must expand to the script's own name.
  EXPECT_EQ(ScriptFor("C:\\100%\\%x%.exe"),
            "@echo off\r\n:loop\r\ndel \"C:\\100%%\\%%x%%.exe\"\r\n"
            "if exist \"C:\\100%%\\%%x%%.exe\" goto loop\r\ndel %0\r\n");
}

class RemoveSelfAndExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handover::fake::InstallTestBackend();
    exe_path_ = dir_.Join("handover.exe");
    WriteBytes(exe_path_, "program");
  }
  void TearDown() override { handover::fake::UninstallTestBackend(); }

  // The routine under test takes module_path for its own executable; script_starts set to false
  // makes the start of the script fail.
  void Fake(const std::string& module_path, bool script_starts = true) {
    handover::fake::FakeProcesses({module_path, "prog", true, script_starts});
  }
  // Runs the routine; returns its exit code, or -1 when it raised.
  int Run() {
    // Only ProcessEnded is caught here. EFCreateError and EWriteError pass through to the tests
    // that expect them.
    try {
      RemoveSelfAndExit();
    } catch (const handover::fake::ProcessEnded& ended) {
      return ended.exit_code;
    }
  }
  std::string ScriptPath() const { return dir_.Join("killme.bat"); }
  bool AttributesCleared() const {
    for (const auto& call : handover::fake::RecordedCalls()) {
      if (call.kind == handover::fake::kClearFileAttributes) return true;
    }
    return false;
  }

  ScopedTempDir dir_;
  std::string exe_path_;
};

TEST_F(RemoveSelfAndExitTest, WritesTheScriptStartsItHiddenAndExitsWithZero) {
  WriteBytes(ScriptPath(), "echo something else entirely\r\nand more\r\n");
  Fake(exe_path_);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadBytes(ScriptPath()), ScriptFor(exe_path_));  // replaced completely
  const auto& log = handover::fake::ProcessLog();
  ASSERT_EQ(log.script_command_lines.size(), 1u);
  EXPECT_EQ(log.script_command_lines[0], "\"" + ScriptPath() + "\"");
  EXPECT_EQ(log.script_directories[0], dir_.Join(""));
  const auto& calls = handover::fake::RecordedCalls();
  ASSERT_FALSE(calls.empty());
  // A del without /f refuses a read-only file and the script would loop for good, so the
  // attributes must be cleared. It is the last recorded call.
  EXPECT_EQ(calls.back().kind, handover::fake::kClearFileAttributes);
  EXPECT_EQ(calls.back().path, exe_path_);
}

TEST_F(RemoveSelfAndExitTest, ScriptThatCannotStartStillExitsWithZero) {
  Fake(exe_path_, /*script_starts=*/false);
  EXPECT_EQ(Run(), 0);
  // A failed start changes neither the exit code nor the files: the script stays where it was
  // written.
  EXPECT_TRUE(fs::exists(ScriptPath()));
  EXPECT_TRUE(fs::exists(exe_path_));
}

// The system's code for "the file exists".
#ifdef _WIN32
constexpr int kFileExistsCode = 80;  // ERROR_FILE_EXISTS
#else
constexpr int kFileExistsCode = EEXIST;
#endif

TEST_F(RemoveSelfAndExitTest, ScriptThatCannotBeCreatedRaisesAndDoesNothingElse) {
  // A directory under the script's name cannot give way to a file, which makes the creation fail.
  fs::create_directory(ScriptPath());
  Fake(exe_path_);
  try {
    Run();
    FAIL() << "no error";
  } catch (const EFCreateError& error) {
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(error.Message().rfind("Cannot create file \"" + FullPathOf(ScriptPath()) + "\". ", 0),
              0u)
        << error.Message();
    // The prefix puts 20 characters before the path and 3 after it, 23 in all; a size beyond path
    // + 24 leaves at least two for the reason.
    EXPECT_GT(error.Message().size(), FullPathOf(ScriptPath()).size() + 24);
    EXPECT_NE(error.Message().back(), '.');
    // The reason is what kept the old entry, not that a new one found it.
    EXPECT_EQ(error.Message().find(SystemErrorText(kFileExistsCode)), std::string::npos)
        << error.Message();
  }
  EXPECT_FALSE(AttributesCleared());
  EXPECT_TRUE(handover::fake::ProcessLog().script_command_lines.empty());
}

TEST_F(RemoveSelfAndExitTest, ScriptThatCannotBeWrittenRaisesWriteError) {
  if (!testutil::ChildProcessesSupported()) GTEST_SKIP() << "no child processes here";
  Fake(exe_path_);
  // In a child, where no file may grow beyond 16 bytes: the script is longer.
  const int exit_code = testutil::RunInChild([this] {
    // The limit would hold for the rest of the test process, hence the child. Its records and
    // expectations stay in its own memory, so the verdict travels as the exit code: 0 as expected,
    // 2 no limit set, 3 wrong details, 4 no error, and 99 from RunInChild for another exception.
    if (!testutil::LimitFileSize(16)) testutil::EndProcessAbruptly(2);
    int result = 4;  // no error
    try {
      Run();
    } catch (const EWriteError& write_error) {
      result = write_error.Message() == "Stream write error" &&
                       std::string(write_error.ClassName()) == "EWriteError" &&
                       !AttributesCleared() &&
                       handover::fake::ProcessLog().script_command_lines.empty()
                   ? 0
                   : 3;
    }
    testutil::EndProcessAbruptly(result);
  });
  EXPECT_EQ(exit_code, 0);
  // The script's first 16 bytes are "@echo off" with its line end (11) and ":loop" (5).
  EXPECT_EQ(fs::file_size(ScriptPath()), 16u);  // what was written stays
}

TEST_F(RemoveSelfAndExitTest, ScriptReplacesALinkOfThatNameAndNeverWritesThroughIt) {
  // A link named killme.bat to a file anywhere: that file keeps its bytes,
  // and the script is a new file of its own.
  const std::string outside = dir_.Join("outside.txt");
  struct Kind {
    const char* name;
    bool (*make)(const std::string& to, const std::string& link);
  };
  const Kind kinds[] = {
      {"HardLink",
       [](const std::string& to, const std::string& link) {
         std::error_code error;
         fs::create_hard_link(to, link, error);
         return !error;
       }},
      {"SymbolicLink",
       [](const std::string& to, const std::string& link) {
         std::error_code error;
         fs::create_symlink(to, link, error);
         return !error;
       }},
      {"DanglingSymbolicLink",
       [](const std::string& to, const std::string& link) {
         std::error_code error;
         fs::create_symlink(to + ".nowhere", link, error);
         return !error;
       }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // Removes the link or script of the previous round itself, not what a link points to.
    fs::remove(ScriptPath());
    WriteBytes(outside, "someone else's file");
    // Where the system cannot make this kind of link, for example for want of a privilege, the
    // kind is passed over.
    if (!kind.make(outside, ScriptPath())) continue;
    Fake(exe_path_);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ReadBytes(outside), "someone else's file");
    // Creating the script through the dangling link would have made this file.
    EXPECT_FALSE(fs::exists(outside + ".nowhere"));
    EXPECT_FALSE(fs::is_symlink(ScriptPath()));
    // A count of 2 would mean that the script still shares its data with outside.txt.
    EXPECT_EQ(fs::hard_link_count(ScriptPath()), 1u);
    EXPECT_EQ(ReadBytes(ScriptPath()), ScriptFor(exe_path_));
  }
}

TEST_F(RemoveSelfAndExitTest, PathThatWouldBreakTheScriptIsRefusedBeforeWriting) {
  for (const char* name : {"a\"b", "a\rb", "a\nb"}) {
    // No such file needs to exist, as the name is only reported as the module path. A quote would
    // end the quoted path early, and a CR or LF would split the script's line.
    Fake(dir_.Join(name));
    EXPECT_THROW(Run(), EFCreateError) << name;
    EXPECT_FALSE(fs::exists(ScriptPath()));
    EXPECT_FALSE(AttributesCleared());
  }
}

// Another run's script (a second helper in this folder) is read again by
// its interpreter for every line: it is waited for, for a while, and only
// then replaced. This program's own script of an earlier run is replaced at
// once, and so is one that goes meanwhile.
TEST_F(RemoveSelfAndExitTest, AnotherRunsScriptIsWaitedForBeforeItIsReplaced) {
  const std::string other = ScriptFor(dir_.Join("handover2.exe"));
  struct Case {
    const char* name;
    std::string before;  // killme.bat as the run finds it; empty: none
    long gone_at_read;   // the read of it that finds it gone; 0: never
    unsigned waited_ms;
  };
  // In the third case reads 1 to 3 still find the script and the fourth does not: 150 ms of
  // pauses, or 50 for each read that found it. In the last case the wait ends at 5000 ms and the
  // script is replaced all the same.
  const Case cases[] = {
      {"none", "", 0, 0},
      {"this program's own", ScriptFor(exe_path_), 0, 0},
      {"another run's, gone after a while", other, 4, 150},
      {"another run's, for good", other, 0, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(ScriptPath());
    if (!c.before.empty()) WriteBytes(ScriptPath(), c.before);
    Fake(exe_path_);
    // The file itself stays on disk; only the chosen read fails, as if it had gone. A mask of 0
    // selects no kind of call, so nothing fails.
    handover::fake::SetFaultPlan(
        {c.gone_at_read != 0 ? handover::fake::CallKinds{handover::fake::kReadWholeFile} : 0,
         c.gone_at_read, handover::fake::FaultAction::kFail});
    EXPECT_EQ(Run(), 0);
    unsigned waited = 0;
    // Only the sum counts, so the length of a single pause may change if the total stays.
    for (unsigned ms : handover::fake::ProcessLog().pauses) waited += ms;
    EXPECT_EQ(waited, c.waited_ms);
    EXPECT_EQ(ReadBytes(ScriptPath()), ScriptFor(exe_path_));
    ASSERT_EQ(handover::fake::ProcessLog().script_command_lines.size(), 1u);
  }
}

}  // namespace
}  // namespace handover

// Hostile and extreme input: every one gets a defined outcome and loses
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "contract/command_line.h"
#include "contract/file_names.h"
#include "contract/list_line.h"
#include "main/run_handover.h"
#include "os/posix/batch_script.h"
#include "os/test/fake_processes.h"
#include "os/test/fault_injection.h"
#include "rtl/rtl_errors.h"
#include "rtl/text_to_int.h"
#include "rtl/tstringlist.h"
#include "selfremove/self_removal.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "update/update_transaction.h"

namespace handover {
namespace {

namespace fs = std::filesystem;
using testutil::ReadBytes;
using testutil::ScopedTempDir;
using testutil::SnapshotTree;
using testutil::WriteBytes;

// Every byte from 1 to 255 but those in `except`.
std::string EveryByteBut(const std::string& except) {
  std::string bytes;
  for (int c = 1; c <= 255; ++c) {
    if (except.find(static_cast<char>(c)) == std::string::npos)
      bytes.push_back(static_cast<char>(c));
  }
  return bytes;
}

// A list in a directory of its own, which is also the current directory, so
// that relative paths in a garbled list cannot reach anything else.
class HostileList : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_cwd_ = fs::current_path();
    fs::current_path(dir_.path());
    list_ = dir_.Join("~finished.file");
  }
  void TearDown() override { fs::current_path(previous_cwd_); }

  void Install(const std::string& name, const std::string& old_content,
               const std::string& new_content) {
    if (!old_content.empty()) WriteBytes(dir_.Join(name), old_content);
    WriteBytes(dir_.Join(StagedFileName(name)), new_content);
  }

  // Runs an operation; the class name of the error it raised, or "".
  std::string Apply() {
    return Run([this] { ApplyUpdateList(list_); });
  }
  std::string Rollback() {
    return Run([this] { RollbackFromListFile(list_); });
  }
  std::string Run(const std::function<void()>& operation) {
    try {
      operation();
    } catch (const Exception& error) {
      message_ = error.Message();
      return error.ClassName();
    }
    return "";
  }

  ScopedTempDir dir_;
  fs::path previous_cwd_;
  std::string list_;
  std::string message_;
};

TEST_F(HostileList, MillionLinesAreWalkedToTheLast) {
  std::string text;
  text.reserve(12u << 20);
  for (int i = 0; i < 999999; ++i) text += "1=d" + std::to_string(i) + "\r\n";
  text += "0=" + dir_.Join("App.exe") + "\r\n";
  WriteBytes(list_, text);
  Install("App.exe", "old", "new");
  EXPECT_EQ(Apply(), "");
  EXPECT_EQ(SnapshotTree(dir_.path()), (std::map<std::string, std::string>{{"App.exe", "new"}}));
}

TEST_F(HostileList, TenThousandCopiesOfOneLineActOnce) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "0=" + dir_.Join("App.exe") + "\r\n";
  WriteBytes(list_, text);
  Install("App.exe", "old", "new");
  EXPECT_EQ(Apply(), "");
  EXPECT_EQ(SnapshotTree(dir_.path()), (std::map<std::string, std::string>{{"App.exe", "new"}}));

  WriteBytes(list_, text);
  fs::remove(dir_.Join("App.exe"));
  WriteBytes(dir_.Join("App.exe.~bf"), "previous");
  EXPECT_EQ(Rollback(), "");
  EXPECT_EQ(ReadBytes(dir_.Join("App.exe")), "previous");
  EXPECT_FALSE(fs::exists(dir_.Join("App.exe.~bf")));
}

TEST_F(HostileList, OverlongPathsAreFilesThatAreNotThere) {
  // Far beyond what any file system takes as one name or one path, in both
  // kinds of entry and in a line without "=".
  const std::string huge(1u << 20, 'a');
  const std::string long_path = dir_.Join(std::string(32000, 'p'));
  const std::string text = "0=" + long_path + "\r\n0=" + dir_.Join(huge) + "\r\n1=" + huge +
                           "\r\n" + huge + "\r\n0=" + dir_.Join("App.exe") + "\r\n";
  WriteBytes(list_, text);
  Install("App.exe", "old", "new");
  EXPECT_EQ(Rollback(), "");
  EXPECT_EQ(ReadBytes(dir_.Join("App.exe")), "old");
  EXPECT_FALSE(fs::exists(dir_.Join("App.exe.~up")));

  Install("App.exe", "old", "new");
  EXPECT_EQ(Apply(), "");
  EXPECT_EQ(SnapshotTree(dir_.path()), (std::map<std::string, std::string>{{"App.exe", "new"}}));
}

TEST_F(HostileList, HundredMegabyteListIsReadWhole) {
  // One line of 100 MB: a path no system takes, then nothing else.
  std::string text = "0=" + std::string(100u << 20, 'x');
  WriteBytes(list_, text);
  WriteBytes(dir_.Join("keep"), "keep");
  EXPECT_EQ(Apply(), "");
  EXPECT_EQ(SnapshotTree(dir_.path()), (std::map<std::string, std::string>{{"keep", "keep"}}));

  // And 100 MB of short lines splits into every one of them.
  text.clear();
  const std::string directory(90, 'd');
  for (int i = 0; text.size() < (100u << 20); ++i) {
    text += "0=" + directory + "/f" + std::to_string(i) + "\n";
  }
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  TStringList list;
  list.SetText(text);
  ASSERT_EQ(static_cast<std::size_t>(list.Count()), lines);
  EXPECT_EQ(ValuePart(list.StringView(list.Count() - 1)),
            directory + "/f" + std::to_string(lines - 1));
}

TEST_F(HostileList, RandomBytesChangeNothingElse) {
  std::mt19937 random(20240511);
  for (int round = 0; round < 8; ++round) {
    std::string bytes(64u << 10, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    // Without NUL bytes, so that all of it is read as lines.
    for (char& c : bytes) {
      if (c == '\0') c = '=';
    }
    WriteBytes(dir_.Join("keep"), "keep");
    WriteBytes(list_, bytes);
    EXPECT_EQ(Rollback(), "");
    EXPECT_EQ(Apply(), "");
    EXPECT_EQ(SnapshotTree(dir_.path()), (std::map<std::string, std::string>{{"keep", "keep"}}))
        << "round " << round;
  }
}

TEST_F(HostileList, EveryByteInAPathIsKeptAsWritten) {
  // Every byte but the line breaks and the separator, spread over a
  // directory name and a file name to stay within the system's name limit.
  const std::string bytes = EveryByteBut("\r\n/");
  const std::string directory = bytes.substr(0, bytes.size() / 2);
  const std::string file = bytes.substr(bytes.size() / 2);
  fs::create_directory(dir_.Join(directory));
  const std::string target = directory + "/" + file;
  Install(target, "old", "new");
  WriteBytes(list_, "1=" + dir_.Join(directory) + "\r\n0=" + dir_.Join(target) + "\r\n");
  EXPECT_EQ(Apply(), "");
  EXPECT_EQ(SnapshotTree(dir_.path()),
            (std::map<std::string, std::string>{{directory, "<dir>"}, {target, "new"}}));
}

TEST_F(HostileList, AttributesAreClearedOnTheEntryNeverThroughALink) {
  // A stale backup that is a link to a read-only file elsewhere: the link
  // goes, the file it leads to keeps its bytes and its mode.
  fs::create_directory(dir_.Join("elsewhere"));
  const std::string outside = dir_.Join("elsewhere/keep.txt");
  WriteBytes(outside, "keep");
  const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read;
  fs::permissions(outside, read_only);
  Install("cfg", "old", "new");
  fs::create_symlink(outside, dir_.Join("cfg.~bf"));
  WriteBytes(list_, "0=" + dir_.Join("cfg") + "\r\n");
  EXPECT_EQ(Apply(), "");
  EXPECT_EQ(fs::status(outside).permissions() & fs::perms::all, read_only);
  EXPECT_EQ(SnapshotTree(dir_.path()),
            (std::map<std::string, std::string>{
                {"cfg", "new"}, {"elsewhere", "<dir>"}, {"elsewhere/keep.txt", "keep"}}));
}

TEST_F(HostileList, DeviceIsNeverTakenForAFile) {
  // A staged file that is a device: the entry is skipped, the rest applied.
  if (!fs::exists("/dev/null")) GTEST_SKIP() << "no /dev/null here";
  Install("a", "old a", "new a");
  WriteBytes(dir_.Join("dev"), "current");
  fs::create_symlink("/dev/null", dir_.Join("dev.~up"));
  WriteBytes(list_, "0=" + dir_.Join("dev") + "\r\n0=" + dir_.Join("a") + "\r\n");
  EXPECT_EQ(Apply(), "");
  EXPECT_EQ(ReadBytes(dir_.Join("a")), "new a");
  EXPECT_EQ(ReadBytes(dir_.Join("dev")), "current");
  EXPECT_FALSE(fs::exists(dir_.Join("dev.~bf")));
  EXPECT_TRUE(fs::is_symlink(dir_.Join("dev.~up")));
}

struct SpecialListFile {
  const char* name;
  // Makes the list file; false when the system cannot make that kind.
  bool (*make)(const std::string& path);
  const char* error;  // what both operations raise
};

const SpecialListFile kSpecialListFiles[] = {
    {"Fifo", [](const std::string& p) { return testutil::MakeFifo(p); }, "EFOpenError"},
    {"Directory", [](const std::string& p) { return fs::create_directory(p); }, ""},
    // A device is never taken for a file, so there is no list at all.
    {"EndlessDevice",
     [](const std::string& p) {
       if (!fs::exists("/dev/zero")) return false;
       fs::create_symlink("/dev/zero", p);
       return true;
     },
     ""},
    {"DanglingLink",
     [](const std::string& p) {
       fs::create_symlink(p + ".nowhere", p);
       return true;
     },
     ""},
};

TEST_F(HostileList, ListFileThatIsNoRegularFileIsNeverRead) {
  for (const SpecialListFile& kind : kSpecialListFiles) {
    SCOPED_TRACE(kind.name);
    if (!kind.make(list_)) continue;
    Install("App.exe", "old", "new");
    EXPECT_EQ(Apply(), kind.error);
    EXPECT_EQ(Rollback(), kind.error);
    EXPECT_TRUE(fs::symlink_status(list_).type() != fs::file_type::not_found);
    fs::remove(list_);
    EXPECT_EQ(ReadBytes(dir_.Join("App.exe")), "old");
    EXPECT_EQ(ReadBytes(dir_.Join("App.exe.~up")), "new");
  }
}

TEST_F(HostileList, ListOfTwoGigabytesIsRefusedLikeAnUnopenableOne) {
  Install("App.exe", "old", "new");
  const std::string list_text = "0=" + dir_.Join("App.exe") + "\r\n";
  WriteBytes(list_, list_text);
  // The reference: the same list when it cannot be opened at all.
  fake::InstallTestBackend();
  fake::SetFaultPlan({fake::kHoldFile, 1, fake::FaultAction::kFail});
  const std::string unopenable = Apply();
  fake::UninstallTestBackend();
  ASSERT_EQ(unopenable, "EFOpenError");
  const auto before = SnapshotTree(dir_.path());

  for (std::uintmax_t size : {std::uintmax_t{1} << 31, (std::uintmax_t{1} << 32) + 100}) {
    SCOPED_TRACE(size);
    // Sparse: cheap to make, and a cut read would see a valid first line.
    fs::resize_file(list_, size);
    EXPECT_EQ(Apply(), "EFOpenError");
    EXPECT_EQ(message_.rfind("Cannot open file \"" + list_ + "\". ", 0), 0u) << message_;
    EXPECT_EQ(Rollback(), "EFOpenError");
    EXPECT_EQ(fs::file_size(list_), size);
    WriteBytes(list_, list_text);
    EXPECT_EQ(SnapshotTree(dir_.path()), before);
  }
}

// --- Arguments -------------------------------------------------------------

TEST(HostileArguments, LongArgumentsAndEveryByteSplitBackWhole) {
  const std::string long_argument(100000, 'a');
  const std::string every_byte = EveryByteBut("\"");
  std::string blanks_and_quote = "\"";
  for (char c = 1; c <= 32; ++c) blanks_and_quote.push_back(c);
  const std::string unquoted = EveryByteBut(blanks_and_quote);
  const std::string line = "prog " + long_argument + " \"" + every_byte + "\" " + unquoted + " \"" +
                           long_argument + "\"";
  const std::vector<std::string> expected = {"prog", long_argument, every_byte, unquoted,
                                             long_argument};
  EXPECT_EQ(SplitCommandLine(line), expected);
}

TEST(HostileArguments, LongNumbersConvertByTheRules) {
  const std::string zeros(100000, '0');
  struct Case {
    std::string text;
    std::int32_t value;
  } cases[] = {
      {std::string(100000, '9'), 0},
      {zeros + "500", 500},
      {"$" + zeros + "1F4", 500},
      {"-0x" + zeros + "1f4", -500},
      {std::string(100000, ' ') + "500", 500},
      {"500" + std::string(100000, ' '), 0},
      {"$" + std::string(100000, 'F'), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrToIntDef(c.text, 0), c.value)
        << c.text.substr(0, 12) << "... of " << c.text.size();
  }
  // No single byte but a digit is a number.
  for (int b = 1; b <= 255; ++b) {
    const std::int32_t expected = b >= '0' && b <= '9' ? b - '0' : -7;
    EXPECT_EQ(StrToIntDef(std::string(1, static_cast<char>(b)), -7), expected) << b;
  }
}

// --- The program body and its script ---------------------------------------

class HostileRun : public ::testing::Test {
 protected:
  void SetUp() override { fake::InstallTestBackend(); }
  void TearDown() override { fake::UninstallTestBackend(); }

  // Runs RemoveSelfAndExit (or the whole body) as if from `module_path`;
  // the exit code, or the class name of the error that escaped.
  std::string RunAs(const std::string& module_path, const std::string& command_line, bool body) {
    fake::FakeProcesses({module_path, command_line, true, true});
    try {
      if (body) {
        RunHandover();
      } else {
        RemoveSelfAndExit();
      }
    } catch (const fake::ProcessEnded& ended) {
      return std::to_string(ended.exit_code);
    } catch (const Exception& error) {
      return error.ClassName();
    }
    return "returned";
  }

  // The script's commands must be exactly the five, naming `exe_path`.
  void ExpectFiveLineScriptFor(const std::string& exe_path) {
    std::optional<std::string> text = ReadBytes(dir_.Join(kScriptName));
    ASSERT_TRUE(text.has_value());
    std::size_t breaks = 0;
    for (std::size_t p = text->find("\r\n"); p != std::string::npos;
         p = text->find("\r\n", p + 2)) {
      ++breaks;
    }
    EXPECT_EQ(breaks, 5u);
    std::optional<std::vector<BatchCommand>> commands = ParseBatchScript(*text);
    ASSERT_TRUE(commands.has_value()) << *text;
    ASSERT_EQ(commands->size(), 5u);
    EXPECT_EQ((*commands)[0].kind, BatchCommand::kEchoOff);
    EXPECT_EQ((*commands)[1].kind, BatchCommand::kLabel);
    EXPECT_EQ((*commands)[2].kind, BatchCommand::kDelete);
    EXPECT_EQ((*commands)[2].path, exe_path);
    EXPECT_EQ((*commands)[3].kind, BatchCommand::kGotoIfExists);
    EXPECT_EQ((*commands)[3].path, exe_path);
    EXPECT_EQ((*commands)[3].target, 1u);
    EXPECT_EQ((*commands)[4].kind, BatchCommand::kDeleteSelf);
  }

  ScopedTempDir dir_;
};

TEST_F(HostileRun, ScriptStaysFiveLinesForEveryPathThePlatformGives) {
  const std::string names[] = {
      EveryByteBut("\"\r\n/"),
      std::string(32000, 'h'),
      "%0 %%1 %~dp0%",
      "a & del x | y > z ^ < w",
      "goto loop",
      "killme.bat",
      " ",
      "\x81\\\x5c\x81",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name.substr(0, 40));
    fs::remove(dir_.Join(kScriptName));
    const std::string exe = dir_.Join(name);
    EXPECT_EQ(RunAs(exe, "prog", false), "0");
    ExpectFiveLineScriptFor(exe);
  }
}

TEST_F(HostileRun, PathThatWouldBreakTheScriptIsRefused) {
  for (const std::string bad : {"a\"b", "a\rb", "a\nb", "\"", "x\r\n@del y"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(RunAs(dir_.Join(bad), "prog", false), "EFCreateError");
    EXPECT_FALSE(fs::exists(dir_.Join(kScriptName)));
    EXPECT_TRUE(fake::ProcessLog().script_command_lines.empty());
  }
}

TEST_F(HostileRun, LongAndOddArgumentsStillFinishTheRun) {
  const std::string exe = dir_.Join("handover.exe");
  const std::string every_byte = EveryByteBut("\"");
  const std::string long_name(100000, 'n');
  for (const std::string& name : {long_name, every_byte}) {
    EXPECT_EQ(RunAs(exe, "prog \"" + name + "\" 500", true), "0");
    ASSERT_EQ(fake::ProcessLog().shell_targets.size(), 1u);
    EXPECT_EQ(fake::ProcessLog().shell_targets[0], dir_.Join(name));
    EXPECT_EQ(fake::ProcessLog().opened_pids, std::vector<std::int32_t>{500});
    ExpectFiveLineScriptFor(exe);
  }
  // A list the apply refuses ends the run the same way.
  WriteBytes(dir_.Join("~finished.file"), "");
  fs::resize_file(dir_.Join("~finished.file"), std::uintmax_t{1} << 31);
  EXPECT_EQ(RunAs(exe, "prog App.exe 500", true), "0");
  ExpectFiveLineScriptFor(exe);
  EXPECT_TRUE(fs::exists(dir_.Join("~finished.file")));
}

}  // namespace
}  // namespace handover

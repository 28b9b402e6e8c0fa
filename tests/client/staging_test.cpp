// Beginning, staging and committing: bad input changes nothing, the list
// and the journal are what the helper and finishing need, everything is on
// the disk before the helper runs, and a failed start is undone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/client_fixture.h"
#include "handover/client.h"
#include "handover/client.hpp"
#include "os/os.h"
#include "os/test/fake_processes.h"
#include "os/test/fault_injection.h"

namespace handover {
namespace {

namespace fs = std::filesystem;
using fake::FaultPlan;
using testutil::AppFixture;
using testutil::Tree;

const Tree kOld = AppFixture::OldTree();

// The only copy of the helper this update made: "handover-<id>.exe".
std::string HelperCopyOf(const AppFixture& f) {
  std::string found;
  for (const auto& entry : fs::directory_iterator(testutil::PathOf(f.AppDir()))) {
    const std::string name = testutil::StringOf(entry.path().filename());
    if (name.rfind("handover-", 0) == 0 && name.size() == 29 && name.compare(25, 4, ".exe") == 0) {
      EXPECT_TRUE(found.empty()) << "two helper copies";
      found = f.Path(name);
    }
  }
  return found;
}

TEST(Begin, RefusesWhileAnEarlierUpdateIsUnfinished) {
  {
    AppFixture f;
    ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
    handover_update* update = nullptr;
    EXPECT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_ERROR_BUSY);
    EXPECT_EQ(update, nullptr);
  }
  // A journal that cannot be read: finishing sets it aside first.
  AppFixture f;
  testutil::WriteBytes(f.Path("~handover.journal"), "x");
  handover_update* update = nullptr;
  EXPECT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_ERROR_BUSY);
  EXPECT_EQ(update, nullptr);
}

// One update at a time per directory: a second begin, in this process or
// another, waits for nothing and changes nothing.
TEST(Begin, RefusesWhileAnotherUpdateIsOpen) {
  AppFixture f;
  handover_update* first = nullptr;
  ASSERT_EQ(handover_begin(f.AppDir().c_str(), &first), HANDOVER_OK);
  const Tree before = f.Snapshot();
  handover_update* second = nullptr;
  EXPECT_EQ(handover_begin(f.AppDir().c_str(), &second), HANDOVER_ERROR_BUSY);
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(fake::ProcessLog().pauses.empty());
  EXPECT_EQ(f.Snapshot(), before);
  handover_abort(first);
  EXPECT_EQ(handover_begin(f.AppDir().c_str(), &second), HANDOVER_OK);
  handover_abort(second);
  EXPECT_EQ(f.Snapshot(), kOld);
}

// An old script deletes only its own helper copy: a killme.bat or a list
// of someone else's keeps nothing from beginning.
TEST(Begin, LeftoversOfOtherRunsBlockNothing) {
  AppFixture f;
  testutil::WriteBytes(f.Path("killme.bat"), "x");
  testutil::WriteBytes(f.Path("~finished.file"), "0=" + f.Path("data.txt") + "\r\n");
  handover_update* update = nullptr;
  EXPECT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
  EXPECT_TRUE(fake::ProcessLog().pauses.empty());
  handover_abort(update);
}

TEST(Begin, RefusesBadDirectories) {
  AppFixture f;
  handover_update* update = nullptr;
  EXPECT_EQ(handover_begin(nullptr, &update), HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(handover_begin("relative/dir", &update), HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(handover_begin(f.AppDir().c_str(), nullptr), HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(handover_begin(f.Path("missing").c_str(), &update), HANDOVER_ERROR_IO);
  EXPECT_EQ(handover_begin(f.Path("keep.txt").c_str(), &update), HANDOVER_ERROR_IO);
  EXPECT_EQ(update, nullptr);
}

struct BadStage {
  const char* name;
  const char* target;  // relative to the application's directory; "!" for none
  const char* source;  // relative to the downloads; "!" for none, "" for bytes
  handover_status status;
};

void PrintTo(const BadStage& c, std::ostream* os) { *os << c.name; }

class Stage : public ::testing::TestWithParam<BadStage> {};

TEST_P(Stage, BadInputWritesNothing) {
  const BadStage& c = GetParam();
  AppFixture f;
  handover_update* update = nullptr;
  ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
  ASSERT_EQ(handover_stage_bytes(update, f.Path("keep.txt").c_str(), "k2", 2), HANDOVER_OK);
  const Tree before = f.Snapshot();
  std::string target = c.target;
  if (target != "!" && target != "relative") target = f.Path(target);
  const char* target_arg = target == "!" ? nullptr : target.c_str();
  handover_status status;
  if (std::string(c.source).empty()) {
    status = handover_stage_bytes(update, target_arg, "new", 3);
  } else {
    std::string source = c.source;
    if (source != "!" && source != "relative") source = f.DownloadPath(source);
    status = handover_stage_file(update, target_arg, source == "!" ? nullptr : source.c_str());
  }
  EXPECT_EQ(status, c.status) << handover_status_text(status);
  EXPECT_EQ(f.Snapshot(), before);
  handover_abort(update);
  EXPECT_EQ(f.Snapshot(), kOld);
}

const BadStage kBadStages[] = {
    {"NullTarget", "!", "", HANDOVER_ERROR_ARGUMENT},
    {"RelativeTarget", "relative", "", HANDOVER_ERROR_ARGUMENT},
    {"NullSource", "data.txt", "!", HANDOVER_ERROR_ARGUMENT},
    {"RelativeSource", "data.txt", "relative", HANDOVER_ERROR_ARGUMENT},
    {"MissingSource", "new/deeper/file.txt", "missing.bin", HANDOVER_ERROR_IO},
    {"TargetIsADirectory", "lib", "", HANDOVER_ERROR_ARGUMENT},
    {"TargetTwice", "keep.txt", "", HANDOVER_ERROR_ARGUMENT},
    {"TargetTwiceOtherSpelling", "lib/../keep.txt", "", HANDOVER_ERROR_ARGUMENT},
    {"LineBreakInTarget", "a\nb.txt", "", HANDOVER_ERROR_ARGUMENT},
    {"StagedSuffix", "data.txt.~up", "", HANDOVER_ERROR_ARGUMENT},
    {"BackupSuffix", "data.txt.~bf", "", HANDOVER_ERROR_ARGUMENT},
    {"TheHelperItself", "handover.exe", "", HANDOVER_ERROR_ARGUMENT},
    {"TheList", "~finished.file", "", HANDOVER_ERROR_ARGUMENT},
    {"TheJournal", "~handover.journal", "", HANDOVER_ERROR_ARGUMENT},
    {"TheLock", "~handover.lock", "", HANDOVER_ERROR_ARGUMENT},
    {"TheScript", "killme.bat", "", HANDOVER_ERROR_ARGUMENT},
    {"ATemporaryName", "data.txt.~tmp", "", HANDOVER_ERROR_ARGUMENT},
    {"ParentIsAFile", "keep.txt/inner.txt", "", HANDOVER_ERROR_IO},
};

INSTANTIATE_TEST_SUITE_P(Client, Stage, ::testing::ValuesIn(kBadStages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Stage, ReplacesAStaleStagedFileAndAbortTakesEverythingOut) {
  AppFixture f;
  testutil::WriteBytes(f.Path("data.txt.~up"), "stale");
  handover_update* update = nullptr;
  ASSERT_EQ(f.Stage(&update), HANDOVER_OK);
  EXPECT_EQ(testutil::ReadBytes(f.Path("data.txt.~up")), "data-new");
  EXPECT_EQ(testutil::ReadBytes(f.Path("plugins/extra/new.dat.~up")), "added");
  handover_abort(update);
  EXPECT_EQ(f.Snapshot(), kOld);
}

// A stale staged file that is a link to a file elsewhere (there or not
// yet): the link goes, the new version is a file of its own, and nothing is
// written through the link.
TEST(Stage, AStaleStagedLinkIsReplacedNeverWrittenThrough) {
  if (std::string(PathSeparators()) != "/") GTEST_SKIP() << "Wine follows POSIX links";
  for (const bool from_file : {true, false}) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(from_file ? "from a file" : "from bytes") +
                   (dangling ? ", a link to no file" : ", a link to a file"));
      AppFixture f;
      testutil::ScopedTempDir elsewhere;
      const std::string outside = elsewhere.Join("outside.txt");
      if (!dangling) testutil::WriteBytes(outside, "outside");
      fs::create_symlink(outside, f.Path("data.txt.~up"));
      handover_update* update = nullptr;
      ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
      const std::string data = "data-new";
      EXPECT_EQ(from_file ? handover_stage_file(update, f.Path("data.txt").c_str(),
                                                f.DownloadPath("data.txt").c_str())
                          : handover_stage_bytes(update, f.Path("data.txt").c_str(), data.data(),
                                                 data.size()),
                HANDOVER_OK);
      EXPECT_FALSE(fs::is_symlink(f.Path("data.txt.~up")));
      EXPECT_EQ(testutil::ReadBytes(f.Path("data.txt.~up")), "data-new");
      EXPECT_EQ(testutil::ReadBytes(outside),
                dangling ? std::nullopt : std::optional<std::string>("outside"));
      handover_abort(update);
      EXPECT_EQ(f.Snapshot(), kOld);
    }
  }
}

// On POSIX a program's new version must stay runnable, from bytes too.
TEST(Stage, NewVersionKeepsTheTargetsPermissions) {
  if (std::string(PathSeparators()) != "/") GTEST_SKIP() << "POSIX permissions";
  AppFixture f;
  fs::permissions(f.Path("App.exe"), fs::perms(0750));
  handover_update* update = nullptr;
  ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
  ASSERT_EQ(handover_stage_bytes(update, f.Path("App.exe").c_str(), "new", 3), HANDOVER_OK);
  EXPECT_EQ(fs::status(f.Path("App.exe.~up")).permissions(), fs::perms(0750));
  handover_abort(update);
}

TEST(Stage, AFailedWriteLeavesNothingOfThatCall) {
  AppFixture f;
  handover_update* update = nullptr;
  ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
  fake::SetFaultPlan({fake::kFlushFile, 1, fake::FaultAction::kFail});
  EXPECT_EQ(handover_stage_bytes(update, f.Path("new/inner/x.txt").c_str(), "x", 1),
            HANDOVER_ERROR_IO);
  EXPECT_NE(handover_last_system_error(), 0);
  EXPECT_EQ(f.UserFiles(), kOld);
  handover_abort(update);
  EXPECT_EQ(f.Snapshot(), kOld);
}

// A staged file that cannot be taken out at once (another program opened
// it) is named in the journal: abort, or finishing after a crash, takes it
// out.
TEST(Stage, AStagedFileThatCannotGoIsTakenOutLater) {
  for (bool crash : {false, true}) {
    AppFixture f;
    handover_update* update = nullptr;
    ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
    fake::SetFaultHook([](const fake::CallRecord&) {
      fake::SetFaultHook(nullptr);
      fake::SetFaultPlan({fake::kRemoveFile, 1, fake::FaultAction::kFail});
    });
    fake::SetFaultPlan({fake::kFlushFile, 1, fake::FaultAction::kFail});
    EXPECT_EQ(handover_stage_bytes(update, f.Path("data.txt").c_str(), "new", 3),
              HANDOVER_ERROR_IO);
    fake::SetFaultPlan(FaultPlan());
    EXPECT_EQ(testutil::ReadBytes(f.Path("data.txt.~up")), "new") << "the removal did not fail";
    if (crash) {
      fake::SetFaultPlan({fake::kClientCalls, 1, fake::FaultAction::kStop});
      handover_abort(update);
      fake::SetFaultPlan(FaultPlan());
      f.NextProcess();
      handover_outcome outcome = HANDOVER_APPLIED;
      EXPECT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
      EXPECT_EQ(outcome, HANDOVER_NOT_STARTED);
    } else {
      handover_abort(update);
    }
    EXPECT_EQ(f.Snapshot(), kOld) << (crash ? "after a crash" : "after abort");
  }
}

// A download to the staged name is the staged file already: nothing is
// removed. The target itself is no new version.
TEST(Stage, ASourceUnderTheStagedNameIsStagedAsItIs) {
  AppFixture f;
  testutil::WriteBytes(f.Path("data.txt.~up"), "downloaded");
  handover_update* update = nullptr;
  ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
  EXPECT_EQ(handover_stage_file(update, f.Path("data.txt").c_str(), f.Path("data.txt.~up").c_str()),
            HANDOVER_OK);
  EXPECT_EQ(testutil::ReadBytes(f.Path("data.txt.~up")), "downloaded");
  EXPECT_EQ(handover_stage_file(update, f.Path("keep.txt").c_str(), f.Path("keep.txt").c_str()),
            HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(testutil::ReadBytes(f.Path("keep.txt")), "keep");
  ASSERT_EQ(handover_commit(update, f.HelperSource().c_str(), "App.exe", 0),
            HANDOVER_ERROR_TIMEOUT);
  handover_abort(update);
  f.RunHelper();
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  EXPECT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_APPLIED);
  Tree expected = kOld;
  expected["data.txt"] = "downloaded";
  EXPECT_EQ(f.Snapshot(), expected) << testutil::Describe(f.Snapshot());
}

TEST(Commit, WritesTheListTheHelperReadsAndAJournal) {
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  // Inner directories get lower numbers, so the helper's sorted roll-back
  // removes them first.
  const std::string expected =
      "0=" + f.Path("plugins/extra/new.dat") + "\r\n0=" + f.Path("App.exe") +
      "\r\n0=" + f.Path("data.txt") + "\r\n0=" + f.Path("lib/core.dll") +
      "\r\n1=" + f.Path("plugins/extra") + "\r\n2=" + f.Path("plugins") + "\r\n";
  EXPECT_EQ(testutil::ReadBytes(f.Path("~finished.file")), expected);
  const std::string copy = HelperCopyOf(f);
  EXPECT_EQ(testutil::ReadBytes(copy), "helper");
  EXPECT_FALSE(fs::exists(f.Path("handover.exe")));
  EXPECT_TRUE(fs::exists(f.Path("~handover.journal")));
  EXPECT_FALSE(fs::exists(f.Path("~finished.file.~tmp")));
  EXPECT_FALSE(fs::exists(f.Path("~handover.journal.~tmp")));
  const fake::FakeProcessLog& log = fake::ProcessLog();
  ASSERT_EQ(log.started_command_lines.size(), 1u);
  EXPECT_EQ(log.started_programs[0], copy);
  EXPECT_EQ(log.started_command_lines[0],
            "\"" + copy + "\" \"App.exe\" " + std::to_string(CurrentProcessId()));
  EXPECT_EQ(log.resumed, 1);
}

// Windows: ANSI when every line converts exactly (é does in the Western
// code page, Ω does not), else UTF-8 with the mark. POSIX: bytes are bytes.
TEST(Commit, ListIsAnsiWhenEveryLineConvertsElseUtf8WithMark) {
  const bool posix = std::string(PathSeparators()) == "/";
  for (const std::string name : {"caf\xC3\xA9.txt", "\xCE\xA9.txt"}) {
    AppFixture f;
    handover_update* update = nullptr;
    ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
    ASSERT_EQ(handover_stage_bytes(update, f.Path(name).c_str(), "x", 1), HANDOVER_OK);
    ASSERT_EQ(handover_commit(update, f.HelperSource().c_str(), "App.exe", 0),
              HANDOVER_ERROR_TIMEOUT);
    handover_abort(update);
    const std::string utf8_line = "0=" + f.Path(name) + "\r\n";
    std::string expected = utf8_line;
    if (!posix) {
      if (name[0] == 'c') {
        expected.replace(expected.find("\xC3\xA9"), 2, "\xE9");  // code page 1252
      } else {
        expected = "\xEF\xBB\xBF" + utf8_line;
      }
    }
    EXPECT_EQ(testutil::ReadBytes(f.Path("~finished.file")), expected) << name;
  }
}

TEST(Commit, EverythingIsFlushedBeforeTheHelperRuns) {
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  const std::string copy = HelperCopyOf(f);
  // The folders whose entries changed, the parent of a created one too.
  std::vector<std::string> directories = {f.AppDir(), f.Path("lib/"), f.Path("plugins/"),
                                          f.Path("plugins/extra/")};
  std::vector<std::string> must_be_flushed = {f.Path("plugins/extra/new.dat.~up"),
                                              f.Path("App.exe.~up"),
                                              f.Path("data.txt.~up"),
                                              f.Path("lib/core.dll.~up"),
                                              copy,
                                              f.Path("~finished.file.~tmp")};
  bool resumed = false;
  bool copied = false;
  bool journal_flushed = false;  // since its last record
  for (const fake::CallRecord& call : fake::RecordedCalls()) {
    // The record that names the copy reaches the disk before the copy, so
    // that a copy left by a crash is known to be this update's.
    if (call.kind == fake::kCopyWholeFile && call.path2 == copy && !copied) {
      copied = true;
      EXPECT_TRUE(journal_flushed) << "the record before the helper's copy was not flushed";
    }
    if (call.kind == fake::kResumeProcess) {
      resumed = true;
      EXPECT_TRUE(journal_flushed) << "the journal's last records were not flushed";
    }
    if (call.kind == fake::kAppendToFile && !resumed) journal_flushed = call.path2 == "flush";
    if (call.kind == fake::kFlushFile) {
      EXPECT_FALSE(resumed) << call.path << " flushed after the helper was let run";
      std::erase(must_be_flushed, call.path);
    }
    if (call.kind == fake::kFlushDirectory && !resumed) std::erase(directories, call.path);
    // A file takes its final name only once its content is on the disk.
    if (call.kind == fake::kRenameNoReplace) {
      EXPECT_EQ(std::count(must_be_flushed.begin(), must_be_flushed.end(), call.path), 0)
          << call.path << " renamed before it was flushed";
    }
  }
  EXPECT_TRUE(resumed);
  EXPECT_TRUE(copied);
  EXPECT_TRUE(must_be_flushed.empty()) << must_be_flushed.front() << " never flushed";
  EXPECT_TRUE(directories.empty()) << directories.front() << " never flushed";
}

// An older, longer helper copy in the directory is replaced, not written
// over: none of its bytes are left at the end of the new one.
TEST(Commit, TheHelperThatRunsIsAnExactCopyNeverAnOldOne) {
  AppFixture f;
  // A longer copy left by an earlier run.
  testutil::WriteBytes(f.Path("handover.exe"), std::string(4096, 'o'));
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  ASSERT_FALSE(fake::ProcessLog().started_programs.empty());
  const std::string started = fake::ProcessLog().started_programs.back();
  EXPECT_NE(started, f.Path("handover.exe"));
  EXPECT_EQ(testutil::ReadBytes(started), testutil::ReadBytes(f.HelperSource()));
}

TEST(Commit, RefusedArgumentsChangeNothingAndKeepTheUpdate) {
  AppFixture f;
  handover_update* update = nullptr;
  ASSERT_EQ(f.Stage(&update), HANDOVER_OK);
  const Tree staged = f.Snapshot();
  const std::string helper = f.HelperSource();
  for (const char* name : {"", "My\"App.exe", "App\r.exe"}) {
    EXPECT_EQ(handover_commit(update, helper.c_str(), name, 0), HANDOVER_ERROR_ARGUMENT) << name;
  }
  EXPECT_EQ(handover_commit(update, helper.c_str(), f.Path("App.exe").c_str(), 0),
            HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(handover_commit(update, nullptr, "App.exe", 0), HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(f.Snapshot(), staged);
  EXPECT_EQ(handover_commit(update, helper.c_str(), "App.exe", 0), HANDOVER_ERROR_TIMEOUT);
  handover_abort(update);
}

TEST(Commit, NothingStagedIsRefused) {
  AppFixture f;
  handover_update* update = nullptr;
  ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
  EXPECT_EQ(handover_commit(update, f.HelperSource().c_str(), "App.exe", 0),
            HANDOVER_ERROR_ARGUMENT);
  handover_abort(update);
  EXPECT_EQ(f.Snapshot(), kOld);
}

// The helper missing, not startable, or not let run: START, and the
// directory is as before.
TEST(Commit, AFailedStartUndoesTheStaging) {
  struct StartCase {
    const char* name;
    fake::CallKinds fail_kind;
    bool missing_helper;
  };
  const StartCase cases[] = {{"HelperMissing", 0, true},
                             {"StartFails", fake::kStartProcessSuspended, false},
                             {"ResumeFails", fake::kResumeProcess, false}};
  for (const StartCase& c : cases) {
    AppFixture f;
    handover_update* update = nullptr;
    ASSERT_EQ(f.Stage(&update), HANDOVER_OK);
    if (c.missing_helper) fs::remove(f.HelperSource());
    if (c.fail_kind != 0) fake::SetFaultPlan({c.fail_kind, 1, fake::FaultAction::kFail});
    EXPECT_EQ(handover_commit(update, f.HelperSource().c_str(), "App.exe", 0), HANDOVER_ERROR_START)
        << c.name;
    EXPECT_NE(handover_last_system_error(), 0) << c.name;
    handover_abort(update);
    EXPECT_EQ(f.Snapshot(), kOld) << c.name << "\n" << testutil::Describe(f.Snapshot());
    handover_outcome outcome = HANDOVER_APPLIED;
    EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
    EXPECT_EQ(outcome, HANDOVER_NOTHING_PENDING) << c.name;
  }
}

// A full disk, at any write or flush of begin, stage or commit: IO with
// the system's error (not START, even for the helper's copy), and abort
// leaves the directory as it was.
TEST(Commit, AFullDiskIsIoAtEveryWrite) {
  // Passed on as the system gave it: ENOSPC on POSIX (any code would do).
  constexpr int kDiskFull = 28;
  const fake::CallKinds writes = fake::kCreateAndWriteFile | fake::kAppendToFile |
                                 fake::kCopyWholeFile | fake::kWriteNewFile | fake::kFlushFile;
  for (long k = 1;; ++k) {
    SCOPED_TRACE(k);
    AppFixture f;
    FaultPlan plan{writes, k, fake::FaultAction::kFail};
    plan.error = kDiskFull;
    fake::SetFaultPlan(plan);
    handover_update* update = nullptr;
    handover_status status = f.Stage(&update);
    if (status == HANDOVER_OK) {
      status = handover_commit(update, f.HelperSource().c_str(), "App.exe", 0);
    }
    if (!fake::FaultHappened()) {
      EXPECT_EQ(status, HANDOVER_ERROR_TIMEOUT);
      handover_abort(update);
      ASSERT_GT(k, 10) << "every write of the three steps";
      break;
    }
    EXPECT_EQ(status, HANDOVER_ERROR_IO);
    EXPECT_EQ(handover_last_system_error(), kDiskFull);
    handover_abort(update);
    fake::SetFaultPlan(FaultPlan());
    f.NextProcess();
    handover_outcome outcome = HANDOVER_APPLIED;
    EXPECT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
    EXPECT_EQ(f.UserFiles(), kOld) << testutil::Describe(f.Snapshot());
  }
}

TEST(Commit, AListThatCannotBeWrittenIsIoAndUndone) {
  AppFixture f;
  handover_update* update = nullptr;
  ASSERT_EQ(f.Stage(&update), HANDOVER_OK);
  fake::SetFaultPlan({fake::kCreateAndWriteFile, 1, fake::FaultAction::kFail});  // the list
  EXPECT_EQ(handover_commit(update, f.HelperSource().c_str(), "App.exe", 0), HANDOVER_ERROR_IO);
  EXPECT_EQ(fake::ProcessLog().terminated, 1);  // the suspended helper never runs
  handover_abort(update);
  EXPECT_EQ(f.Snapshot(), kOld);
}

TEST(Interface, TextsAndVersion) {
  EXPECT_STREQ(handover_status_text(HANDOVER_ERROR_BUSY), "HANDOVER_ERROR_BUSY");
  EXPECT_STREQ(handover_status_text(static_cast<handover_status>(99)), "HANDOVER_STATUS_UNKNOWN");
  EXPECT_STREQ(handover_outcome_text(HANDOVER_RECOVERED), "HANDOVER_RECOVERED");
  EXPECT_STRNE(handover_version(), "");
  handover_outcome outcome;
  EXPECT_EQ(handover_finish(nullptr, &outcome), HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(handover_last_system_error(), 0);
  char small[2];
  size_t needed = 0;
  EXPECT_EQ(handover_executable_directory(small, sizeof small, &needed), HANDOVER_ERROR_ARGUMENT);
  EXPECT_GT(needed, 2u);
}

TEST(Interface, CppWrapperUndoesAnUpdateThatGoesOutOfScope) {
  AppFixture f;
  {
    client::Update update = client::Update::Begin(f.AppDir());
    ASSERT_TRUE(update);
    EXPECT_EQ(update.StageBytes(f.Path("new/x.txt"), std::string("x")), HANDOVER_OK);
    EXPECT_TRUE(fs::exists(f.Path("new/x.txt.~up")));
  }
  EXPECT_EQ(f.Snapshot(), kOld);
  client::FinishResult result = client::Finish(f.AppDir());
  EXPECT_EQ(result.status, HANDOVER_OK);
  EXPECT_EQ(result.outcome, HANDOVER_NOTHING_PENDING);
  EXPECT_EQ(client::ExecutableDirectory(), f.AppDir());
}

}  // namespace
}  // namespace handover

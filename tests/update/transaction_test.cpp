#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "contract/file_names.h"
#include "os/os.h"
#include "os/test/fault_injection.h"
#include "rtl/rtl_errors.h"
#include "support/temp_dir.h"
#include "update/update_transaction.h"

namespace handover {
namespace {

namespace fs = std::filesystem;
using handover::testutil::ReadBytes;
using handover::testutil::ScopedTempDir;
using handover::testutil::WriteBytes;

// What one name of an entry holds afterwards: absent, or a content.
using Content = std::optional<std::string>;
const Content kNone = std::nullopt;

struct EntryFiles {
  Content target, staged, backup;
  bool operator==(const EntryFiles&) const = default;
};

std::ostream& operator<<(std::ostream& out, const EntryFiles& files) {
  auto show = [&out](const Content& c) { out << (c ? *c : std::string("-")); };
  out << "{target ";
  show(files.target);
  out << ", staged ";
  show(files.staged);
  out << ", backup ";
  show(files.backup);
  return out << "}";
}

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override { handover::fake::InstallTestBackend(); }
  void TearDown() override { handover::fake::UninstallTestBackend(); }

  std::string Path(const std::string& name) const { return dir_.Join(name); }
  std::string ListPath() const { return Path("~finished.file"); }

  void Put(const std::string& path, const Content& content) {
    if (content) WriteBytes(path, *content);
  }
  void PutEntry(const std::string& name, const EntryFiles& files) {
    Put(Path(name), files.target);
    Put(StagedFileName(Path(name)), files.staged);
    Put(BackupFileName(Path(name)), files.backup);
  }
  EntryFiles Entry(const std::string& name) const {
    return EntryFiles{ReadBytes(Path(name)), ReadBytes(StagedFileName(Path(name))),
                      ReadBytes(BackupFileName(Path(name)))};
  }
  // A file entry whose swap fails for a real reason: a directory stands at
  // its backup name, so the target cannot be moved out of the way.
  void PutFailingEntry(const std::string& name) {
    PutEntry(name, {"old " + name, "new " + name, kNone});
    fs::create_directory(BackupFileName(Path(name)));
  }
  void WriteList(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    WriteBytes(ListPath(), text);
  }
  std::string FileLine(const std::string& name) const { return "0=" + Path(name); }

  // Which call of its kind the first `kind` call on `path` is, in a clean run
  // of `run` on the tree that `set_up` makes; the tree is made again after.
  // A fault plan can then hit that very call however the code orders them.
  template <typename SetUpTree, typename Run>
  long CallNumberOf(handover::fake::CallKinds kind, const std::string& path, SetUpTree set_up,
                    Run run) {
    set_up();
    handover::fake::InstallTestBackend();
    run();
    long number = 0;
    for (const auto& call : handover::fake::RecordedCalls()) {
      if (call.kind != kind) continue;
      ++number;
      if (call.path == path) break;
    }
    handover::fake::InstallTestBackend();
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    set_up();
    return number;
  }

  ScopedTempDir dir_;
};

// One entry by which of its three files exist beforehand: "old" is the
// target's content, "new" the staged one's, "stale" a backup from before.
struct StateRow {
  const char* name;
  EntryFiles before;
  EntryFiles after_complete_apply;
  EntryFiles after_failed_apply;  // a later entry's swap fails
  EntryFiles after_rollback_alone;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const StateRow& c, std::ostream* out) { *out << c.name; }

const Content kOld = "old";
const Content kNew = "new";
const Content kStale = "stale";

class EntryStateTest : public TransactionTest, public ::testing::WithParamInterface<StateRow> {};

TEST_P(EntryStateTest, CompleteApply) {
  PutEntry("t", GetParam().before);
  WriteList({FileLine("t")});
  ApplyUpdateList(ListPath());
  EXPECT_EQ(Entry("t"), GetParam().after_complete_apply);
  EXPECT_FALSE(fs::exists(ListPath()));
}

TEST_P(EntryStateTest, ApplyThatFailsLaterRollsBack) {
  PutEntry("t", GetParam().before);
  PutFailingEntry("z");
  WriteList({FileLine("t"), FileLine("z")});
  ApplyUpdateList(ListPath());
  EXPECT_EQ(Entry("t"), GetParam().after_failed_apply);
  EXPECT_EQ(Entry("z").target, "old z");
  EXPECT_EQ(Entry("z").staged, kNone);
  EXPECT_FALSE(fs::exists(ListPath()));
}

TEST_P(EntryStateTest, RollbackAlone) {
  PutEntry("t", GetParam().before);
  WriteList({FileLine("t")});
  RollbackFromListFile(ListPath());
  EXPECT_EQ(Entry("t"), GetParam().after_rollback_alone);
  EXPECT_TRUE(fs::exists(ListPath()));
}

INSTANTIATE_TEST_SUITE_P(
    AllEightStates, EntryStateTest,
    ::testing::Values(StateRow{"Nothing",
                               {kNone, kNone, kNone},
                               {kNone, kNone, kNone},
                               {kNone, kNone, kNone},
                               {kNone, kNone, kNone}},
                      StateRow{"TargetOnly",
                               {kOld, kNone, kNone},
                               {kOld, kNone, kNone},
                               {kOld, kNone, kNone},
                               {kOld, kNone, kNone}},
                      StateRow{"NewFile",
                               {kNone, kNew, kNone},
                               {kNew, kNone, kNone},
                               {kNew, kNone, kNone},
                               {kNone, kNone, kNone}},
                      StateRow{"Replacement",
                               {kOld, kNew, kNone},
                               {kNew, kNone, kNone},
                               {kOld, kNone, kNone},
                               {kOld, kNone, kNone}},
                      // A backup this apply did not make is never put in place by its
                      // roll-back. A roll-back alone puts every backup in place of its
                      // target: it undoes an apply cut short, whose swapped targets hold
                      // the new version. The discard deletes a backup only where its
                      // target exists.
                      StateRow{"BackupOnly",
                               {kNone, kNone, kStale},
                               {kNone, kNone, kStale},
                               {kNone, kNone, kStale},
                               {kStale, kNone, kNone}},
                      StateRow{"TargetAndBackup",
                               {kOld, kNone, kStale},
                               {kOld, kNone, kNone},
                               {kOld, kNone, kStale},
                               {kStale, kNone, kNone}},
                      StateRow{"NewFileBesideBackup",
                               {kNone, kNew, kStale},
                               {kNew, kNone, kNone},
                               {kNew, kNone, kStale},
                               {kStale, kNone, kNone}},
                      // The stale backup would block the swap for good: it goes first.
                      StateRow{"AllThree",
                               {kOld, kNew, kStale},
                               {kNew, kNone, kNone},
                               {kOld, kNone, kNone},
                               {kStale, kNone, kNone}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransactionTest, FiveEntriesFailingAtTheThird) {
  PutEntry("a", {"old a", "new a", kNone});
  PutEntry("b", {kNone, "new b", kNone});
  PutFailingEntry("c");
  PutEntry("d", {"old d", "new d", kNone});
  PutEntry("e", {kNone, "new e", kNone});
  WriteList({FileLine("a"), FileLine("b"), FileLine("c"), FileLine("d"), FileLine("e")});
  ApplyUpdateList(ListPath());
  EXPECT_EQ(Entry("a"), (EntryFiles{"old a", kNone, kNone}));
  EXPECT_EQ(Entry("b"), (EntryFiles{"new b", kNone, kNone}));  // new files stay installed
  EXPECT_EQ(Entry("c").target, "old c");
  EXPECT_EQ(Entry("c").staged, kNone);
  EXPECT_EQ(Entry("d"), (EntryFiles{"old d", kNone, kNone}));
  EXPECT_EQ(Entry("e"), (EntryFiles{kNone, kNone, kNone}));
  EXPECT_FALSE(fs::exists(ListPath()));
}

TEST_F(TransactionTest, Utf8ListsWithAndWithoutTheMark) {
  // Without the mark a list is ANSI: on POSIX bytes as they are, so UTF-8
  // works; on Windows code page 1252 (the Wine runs'), so the same bytes name
  // another file, which does not exist, and nothing is renamed.
  const bool windows = std::string(PathSeparators()) == "\\:";
  const std::string cyrillic = "\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5.txt";
  PutEntry(cyrillic, {"old", "new", kNone});
  WriteBytes(ListPath(), FileLine(cyrillic) + "\r\n");
  ApplyUpdateList(ListPath());
  EXPECT_EQ(Entry(cyrillic),
            windows ? (EntryFiles{"old", "new", kNone}) : (EntryFiles{"new", kNone, kNone}));
  // With the mark, on both builds.
  PutEntry(cyrillic, {"old", "new", kNone});
  WriteBytes(ListPath(), "\xEF\xBB\xBF" + FileLine(cyrillic) + "\r\n");
  ApplyUpdateList(ListPath());
  EXPECT_EQ(Entry(cyrillic), (EntryFiles{"new", kNone, kNone}));
  EXPECT_FALSE(fs::exists(testutil::PathOf(ListPath())));
}

TEST_F(TransactionTest, MarkedListWithInvalidUtf8SkipsWhatNamesNoFile) {
  // The ill-formed byte becomes U+FFFD: that entry names no file and is
  // skipped; the other entries are applied; nothing is lost. On POSIX a file
  // whose name holds the raw byte exists too, and stays as it is.
  const bool windows = std::string(PathSeparators()) == "\\:";
  PutEntry("good.txt", {"old good", "new good", kNone});
  if (!windows) PutEntry("bad\xFF.txt", {"old bad", "new bad", kNone});
  WriteBytes(ListPath(), "\xEF\xBB\xBF" + FileLine("bad\xFF.txt") + "\r\n" + FileLine("good.txt"));
  ApplyUpdateList(ListPath());
  EXPECT_EQ(Entry("good.txt"), (EntryFiles{"new good", kNone, kNone}));
  if (!windows) {
    EXPECT_EQ(Entry("bad\xFF.txt"), (EntryFiles{"old bad", "new bad", kNone}));
  }
  EXPECT_FALSE(fs::exists(testutil::PathOf(Path("bad\xEF\xBF\xBD.txt"))));
  // A roll-back of the same list leaves them alone too.
  WriteBytes(ListPath(), "\xEF\xBB\xBF" + FileLine("bad\xFF.txt") + "\r\n" + FileLine("good.txt"));
  RollbackFromListFile(ListPath());
  EXPECT_EQ(Entry("good.txt"), (EntryFiles{"new good", kNone, kNone}));
  if (!windows) {
    EXPECT_EQ(Entry("bad\xFF.txt"), (EntryFiles{"old bad", "new bad", kNone}));
  }
}

TEST_F(TransactionTest, FailedMoveOfStagedFileRollsBackEveryEntry) {
  auto set_up = [this] {
    PutEntry("a", {"old a", "new a", kNone});
    PutEntry("b", {"old b", "new b", kNone});
    WriteList({FileLine("a"), FileLine("b")});
  };
  auto apply = [this] { ApplyUpdateList(ListPath()); };
  const long k =
      CallNumberOf(handover::fake::kRenameNoReplace, StagedFileName(Path("b")), set_up, apply);
  handover::fake::SetFaultPlan({handover::fake::kRenameNoReplace, k});
  apply();
  EXPECT_EQ(Entry("a"), (EntryFiles{"old a", kNone, kNone}));
  EXPECT_EQ(Entry("b"), (EntryFiles{"old b", kNone, kNone}));
}

TEST_F(TransactionTest, RollbackGoesOnWhenItsCallsFail) {
  // A call the system refuses leaves its file as it was, and the roll-back
  // carries on with the next: the previous version is never lost.
  struct Case {
    handover::fake::CallKinds kind;
    const char* of;  // the roll-back's call on this name of the entry fails
    EntryFiles a_after;
  };
  const Case cases[] = {
      {handover::fake::kRemoveFile, "", {"new a", kNone, "old a"}},         // delete of the target
      {handover::fake::kRenameNoReplace, ".~bf", {kNone, kNone, "old a"}},  // backup back in place
      {handover::fake::kFileExists, ".~bf", {"new a", kNone, "old a"}},     // backup not seen
  };
  int round = 0;
  for (const Case& c : cases) {
    const std::string a = "a" + std::to_string(round), b = "b" + std::to_string(round),
                      z = "z" + std::to_string(round++);
    auto set_up = [&] {
      PutEntry(a, {"old a", "new a", kNone});
      PutEntry(b, {"old b", "new b", kNone});
      PutFailingEntry(z);
      WriteList({FileLine(a), FileLine(b), FileLine(z)});
    };
    auto apply = [this] { ApplyUpdateList(ListPath()); };
    const long k = CallNumberOf(c.kind, Path(a) + c.of, set_up, apply);
    handover::fake::SetFaultPlan({c.kind, k});
    apply();
    EXPECT_EQ(Entry(a), c.a_after) << handover::fake::CallKindName(c.kind);
    EXPECT_EQ(Entry(b), (EntryFiles{"old b", kNone, kNone}));
  }
}

TEST_F(TransactionTest, RollbackAloneUndoesAnApplyCutShort) {
  // The apply stopped after swapping "a" and between the two renames of
  // "b"; "c" it never reached. Its list written again, the roll-back alone
  // brings back exactly the old version, and the list stays.
  PutEntry("a", {"new a", kNone, "old a"});
  PutEntry("b", {kNone, "new b", "old b"});
  PutEntry("c", {"old c", "new c", kNone});
  WriteList({FileLine("a"), FileLine("b"), FileLine("c")});
  RollbackFromListFile(ListPath());
  EXPECT_EQ(Entry("a"), (EntryFiles{"old a", kNone, kNone}));
  EXPECT_EQ(Entry("b"), (EntryFiles{"old b", kNone, kNone}));
  EXPECT_EQ(Entry("c"), (EntryFiles{"old c", kNone, kNone}));
  EXPECT_TRUE(fs::exists(ListPath()));
}

TEST_F(TransactionTest, DirectoryAtATargetNameIsAFailedSwap) {
  // Renamed to its backup name, the directory would never come back: the
  // roll-back and the discard deal in files only.
  PutEntry("a", {"old a", "new a", kNone});
  fs::create_directory(Path("plugins"));
  WriteBytes(Path("plugins") + "/p.dll", "plugin");
  WriteBytes(StagedFileName(Path("plugins")), "a file");
  PutEntry("z", {"old z", "new z", kNone});
  WriteList({FileLine("a"), FileLine("plugins"), FileLine("z")});
  ApplyUpdateList(ListPath());
  EXPECT_EQ(Entry("a"), (EntryFiles{"old a", kNone, kNone}));
  EXPECT_EQ(Entry("z"), (EntryFiles{"old z", kNone, kNone}));
  EXPECT_EQ(ReadBytes(Path("plugins") + "/p.dll"), "plugin");
  EXPECT_FALSE(fs::exists(BackupFileName(Path("plugins"))));
  EXPECT_FALSE(fs::exists(StagedFileName(Path("plugins"))));
  for (const auto& call : handover::fake::RecordedCalls()) {
    EXPECT_NE(call.kind == handover::fake::kRenameNoReplace ? call.path : "", Path("plugins"));
  }
}

TEST_F(TransactionTest, ListThatCannotBeHeldOrReadChangesNothing) {
  PutEntry("a", {"old a", "new a", kNone});
  WriteList({FileLine("a")});
  for (handover::fake::CallKinds kind :
       {handover::fake::kHoldFile, handover::fake::kReadHeldFile}) {
    using Operation = void (*)(const std::string&);
    for (Operation operation : {Operation(ApplyUpdateList), Operation(RollbackFromListFile)}) {
      handover::fake::InstallTestBackend();
      handover::fake::SetFaultPlan({kind, 1});
      EXPECT_THROW(operation(ListPath()), EFOpenError) << handover::fake::CallKindName(kind);
      EXPECT_TRUE(fs::exists(ListPath()));
      EXPECT_EQ(Entry("a"), (EntryFiles{"old a", "new a", kNone}));
      for (const auto& call : handover::fake::RecordedCalls()) {
        EXPECT_NE(call.kind, handover::fake::kRenameNoReplace);
        EXPECT_NE(call.kind, handover::fake::kRemoveFile);
      }
    }
  }
}

TEST_F(TransactionTest, ListThatCannotBeDeletedIsAppliedAndChangesNothingTheSecondTime) {
  PutEntry("a", {"old a", "new a", kNone});
  PutEntry("b", {kNone, "new b", kNone});
  PutEntry("lone", {kNone, kNone, "only copy"});
  WriteList({FileLine("a"), FileLine("b"), FileLine("lone")});
  handover::fake::SetFaultPlan({handover::fake::kDeleteHeldFile, 1});
  EXPECT_NO_THROW(ApplyUpdateList(ListPath()));
  EXPECT_TRUE(fs::exists(ListPath()));
  EXPECT_EQ(Entry("a"), (EntryFiles{"new a", kNone, kNone}));
  EXPECT_EQ(Entry("b"), (EntryFiles{"new b", kNone, kNone}));
  // The list that stayed, applied again: no staged file is left to swap.
  handover::fake::InstallTestBackend();
  ApplyUpdateList(ListPath());
  EXPECT_FALSE(fs::exists(ListPath()));
  EXPECT_EQ(Entry("a"), (EntryFiles{"new a", kNone, kNone}));
  EXPECT_EQ(Entry("b"), (EntryFiles{"new b", kNone, kNone}));
  EXPECT_EQ(Entry("lone"), (EntryFiles{kNone, kNone, "only copy"}));
  for (const auto& call : handover::fake::RecordedCalls()) {
    EXPECT_NE(call.kind, handover::fake::kRenameNoReplace);
  }
}

TEST_F(TransactionTest, SecondRunActsAsIfTheListCouldNotBeOpened) {
  // While one run holds the list, another changes nothing.
  PutEntry("a", {"old a", "new a", "stale a"});
  WriteList({FileLine("a")});
  int error = 0;
  const HeldFile first = HoldFile(ListPath(), &error);
  ASSERT_TRUE(first.open) << error;
  EXPECT_THROW(ApplyUpdateList(ListPath()), EFOpenError);
  EXPECT_THROW(RollbackFromListFile(ListPath()), EFOpenError);
  EXPECT_EQ(Entry("a"), (EntryFiles{"old a", "new a", "stale a"}));
  ReleaseHeldFile(first);
  ApplyUpdateList(ListPath());
  EXPECT_EQ(Entry("a"), (EntryFiles{"new a", kNone, kNone}));
  EXPECT_FALSE(fs::exists(ListPath()));
}

TEST_F(TransactionTest, NoListOrADirectoryInItsPlaceDoesNothing) {
  PutEntry("a", {"old a", "new a", kNone});
  ApplyUpdateList(ListPath());
  RollbackFromListFile(ListPath());
  fs::create_directory(ListPath());
  ApplyUpdateList(ListPath());
  RollbackFromListFile(ListPath());
  EXPECT_EQ(Entry("a"), (EntryFiles{"old a", "new a", kNone}));
  EXPECT_TRUE(fs::is_directory(ListPath()));
}

TEST_F(TransactionTest, EmptyListIsDeletedByApplyAndKeptByRollback) {
  WriteBytes(ListPath(), "");
  RollbackFromListFile(ListPath());
  EXPECT_TRUE(fs::exists(ListPath()));
  ApplyUpdateList(ListPath());
  EXPECT_FALSE(fs::exists(ListPath()));
}

TEST_F(TransactionTest, DirectoriesAreRemovedOnlyByRollbackAndOnlyWhenEmpty) {
  fs::create_directories(Path("new") + "/sub");
  fs::create_directory(Path("full"));
  WriteBytes(Path("full") + "/file", "x");
  const std::vector<std::string> lines = {"1=" + Path("new"), "1=" + Path("new") + "/sub",
                                          "1=" + Path("full")};
  WriteList(lines);
  ApplyUpdateList(ListPath());
  EXPECT_TRUE(fs::is_directory(Path("new") + "/sub"));
  WriteList(lines);
  RollbackFromListFile(ListPath());
  // The outer directory comes first in sorted order, while the inner one
  // still stands in it.
  EXPECT_TRUE(fs::is_directory(Path("new")));
  EXPECT_FALSE(fs::exists(Path("new") + "/sub"));
  EXPECT_TRUE(fs::exists(Path("full") + "/file"));
}

TEST_F(TransactionTest, RollbackRestoresFilesBeforeRemovingTheirDirectory) {
  fs::create_directory(Path("plugins"));
  PutEntry("plugins/extra.dll", {kNone, "new extra", kNone});
  PutEntry("app.exe", {"old app", "new app", kNone});
  PutFailingEntry("zz");
  // The directory entry comes first in the file but last in sorted order.
  WriteList(
      {"1=" + Path("plugins"), FileLine("plugins/extra.dll"), FileLine("app.exe"), FileLine("zz")});
  ApplyUpdateList(ListPath());
  EXPECT_EQ(Entry("app.exe"), (EntryFiles{"old app", kNone, kNone}));
  EXPECT_EQ(Entry("plugins/extra.dll").target, "new extra");  // installed, so it stays
  EXPECT_TRUE(fs::is_directory(Path("plugins")));
}

TEST_F(TransactionTest, ReadOnlyBackupsAndListAreDeletedAllTheSame) {
  // A read-only target keeps its attribute under its backup name, where
  // Windows refuses to delete it: it would then block every later update.
  // A read-only list would stay beside the applied update.
  const auto read_only = [](const std::string& path) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  };
  PutEntry("ro", {"old ro", "new ro", kNone});
  read_only(Path("ro"));
  PutEntry("stale", {"old stale", "new stale", "older stale"});
  read_only(BackupFileName(Path("stale")));
  WriteList({FileLine("ro"), FileLine("stale")});
  read_only(ListPath());
  ApplyUpdateList(ListPath());
  EXPECT_EQ(Entry("ro"), (EntryFiles{"new ro", kNone, kNone}));
  EXPECT_EQ(Entry("stale"), (EntryFiles{"new stale", kNone, kNone}));
  EXPECT_FALSE(fs::exists(ListPath()));
}

TEST_F(TransactionTest, SameEntryTwiceIsSwappedOnce) {
  PutEntry("a", {"old a", "new a", kNone});
  WriteList({FileLine("a"), FileLine("a")});
  ApplyUpdateList(ListPath());
  EXPECT_EQ(Entry("a"), (EntryFiles{"new a", kNone, kNone}));
}

TEST_F(TransactionTest, ExistenceIsOfTheLiteralNameWhateverItsTimestamp) {
  PutEntry("ab", {"old ab", kNone, kNone});
  WriteBytes(StagedFileName(Path("ab")), "new ab");
  // A wildcard in the name matches nothing.
  EXPECT_FALSE(FileExists(Path("a*.~up")));
  EXPECT_FALSE(FileExists(Path("a?.~up")));
  // A staged file with a timestamp before 1980 is installed all the same.
  fs::last_write_time(StagedFileName(Path("ab")),
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 60));
  WriteList({FileLine("ab")});
  ApplyUpdateList(ListPath());
  EXPECT_EQ(Entry("ab"), (EntryFiles{"new ab", kNone, kNone}));
}

TEST_F(TransactionTest, ApplyWalksInFileOrderAndStopsAtTheFailure) {
  PutEntry("b", {"old b", "new b", kNone});
  PutFailingEntry("c");
  PutEntry("a", {"old a", "new a", kNone});
  WriteList({FileLine("b"), FileLine("c"), FileLine("a")});
  ApplyUpdateList(ListPath());
  // "a" comes after the failure in file order: the swap loop never renames it.
  for (const auto& call : handover::fake::RecordedCalls()) {
    if (call.kind == handover::fake::kRenameNoReplace) {
      EXPECT_NE(call.path, Path("a"));
    }
  }
  EXPECT_EQ(Entry("a"), (EntryFiles{"old a", kNone, kNone}));
  EXPECT_EQ(Entry("b"), (EntryFiles{"old b", kNone, kNone}));
}

}  // namespace
}  // namespace handover

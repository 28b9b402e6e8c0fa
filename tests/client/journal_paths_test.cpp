// A journal speaks only of its application's directory: a well-formed
// record that names a file elsewhere (outside, through "..", through a
// link), or a file in the folder where only the library's own names may
// be, makes the journal damaged, and nothing it names is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "client/client_fixture.h"
#include "client/journal.h"
#include "contract/file_names.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover {
namespace {

namespace fs = std::filesystem;
using client::detail::Leftover;
using client::detail::MarkedRemoval;
using testutil::AppFixture;

// A record that names `path`, a file whose identity is `file`.
using Record = std::function<std::string(const std::string& path, const FileIdentity& file)>;

struct RecordCase {
  const char* name;
  Record record;
  // The record may name only a file of the library's own names (or one the
  // update marks, once it is applied): any other file in the folder makes
  // the journal damaged too.
  bool own_names = true;
};

const RecordCase kRecords[] = {
    {"copying",
     [](const std::string& p, const FileIdentity&) { return client::detail::CopyingRecord(p); }},
    {"copied", [](const std::string& p,
                  const FileIdentity& f) { return client::detail::CopiedRecord(f, p); }},
    {"report",
     [](const std::string& p, const FileIdentity&) { return client::detail::ReportPathRecord(p); }},
    {"leftover",
     [](const std::string& p, const FileIdentity& f) {
       return client::detail::LeftoverRecord(Leftover{p, f});
     }},
    {"dir",
     [](const std::string& p, const FileIdentity&) {
       return client::detail::DirectoryRecord((fs::path(p).parent_path() / "empty").string());
     },
     false},
    {"pending",
     [](const std::string& p, const FileIdentity&) {
       // Its staged file is what goes: the victim is named without the suffix.
       return client::detail::PendingRecord(p.substr(0, p.size() - 4));
     },
     false},
    {"file",
     [](const std::string& p, const FileIdentity& f) {
       // Its staged file, with that identity, goes when the update is
       // taken out again.
       return client::detail::FileRecord(
           client::detail::StagedEntry{p.substr(0, p.size() - 4), FileIdentity(), f});
     },
     false},
    {"remove",
     [](const std::string& p, const FileIdentity& f) {
       return client::detail::RemoveRecord(MarkedRemoval{p, f});
     },
     false},
    {"damaged",
     [](const std::string& p, const FileIdentity&) { return client::detail::DamagedRecord(p); }},
};

// How the victim is named: a file in a directory beside the application's,
// or a file in its folder that is not the library's.
struct Spelling {
  const char* name;
  // The victim's path as the record spells it; empty when it cannot be made.
  std::function<std::string(AppFixture& f, const std::string& victim)> spell;
  bool in_folder = false;  // only for the records of the library's own names
};

const Spelling kSpellings[] = {
    {"outside", [](AppFixture&, const std::string& victim) { return victim; }},
    {"through ..",
     [](AppFixture& f, const std::string& victim) {
       const fs::path path(victim);
       return f.Path("lib/../../" + path.parent_path().filename().string() + "/" +
                     path.filename().string());
     }},
    {"through a link",
     [](AppFixture& f, const std::string& victim) {
       std::error_code error;
       fs::create_directory_symlink(fs::path(victim).parent_path(), f.Path("elsewhere"), error);
       if (error) return std::string();
       return f.Path("elsewhere/" + fs::path(victim).filename().string());
     }},
    {"a user's file in the folder",
     [](AppFixture& f, const std::string&) {
       testutil::WriteBytes(f.Path("notes.txt"), "the user's");
       return f.Path("notes.txt");
     },
     true},
    {"a target's current version",
     [](AppFixture& f, const std::string&) { return f.Path("App.exe"); }, true},
    // Marked for removal, but the update was not applied: never a leftover.
    {"a marked file", [](AppFixture& f, const std::string&) { return f.Path("old-v1-only.txt"); },
     true},
};

TEST(JournalPaths, ARecordNamingAFileElsewhereMakesTheJournalDamaged) {
  for (const Spelling& spelling : kSpellings) {
    for (const RecordCase& kind : kRecords) {
      if (spelling.in_folder && !kind.own_names) continue;  // any target of the folder is one
      SCOPED_TRACE(std::string(kind.name) + " " + spelling.name);
      AppFixture f;
      // A file that is not the application's, and an empty directory
      // beside it that a "dir" record would remove.
      const std::string victim = f.DownloadPath("victim.txt.~up");
      testutil::WriteBytes(victim, "someone else's");
      fs::create_directory(f.DownloadPath("empty"));
      ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
      const std::string named = spelling.spell(f, victim);
      if (named.empty()) continue;  // no symbolic link can be made here (Wine)
      const auto before = testutil::ReadBytes(named);
      ASSERT_TRUE(before.has_value());
      const std::string journal = f.Path(kJournalName);
      // With the identity the file has: only the name gives it away.
      const std::string crafted =
          testutil::ReadBytes(journal).value_or("") + kind.record(named, FileIdentityOf(named));
      testutil::WriteBytes(journal, crafted);
      handover_outcome outcome = HANDOVER_APPLIED;
      EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
      EXPECT_EQ(outcome, HANDOVER_DAMAGED_JOURNAL);
      EXPECT_EQ(testutil::ReadBytes(named), before);
      EXPECT_EQ(testutil::ReadBytes(victim), "someone else's");
      EXPECT_TRUE(fs::is_directory(f.DownloadPath("empty")));
      EXPECT_EQ(testutil::ReadBytes(f.Path("~handover.journal.damaged-1")), crafted);
    }
  }
}

// The same records naming the application's own files are read: the
// journal is this directory's, and finishing goes on as usual.
TEST(JournalPaths, TheLibrarysOwnNamesAreRead) {
  AppFixture f;
  ASSERT_EQ(f.StageAndCommit(), HANDOVER_ERROR_TIMEOUT);
  const std::string journal = f.Path(kJournalName);
  // An earlier update's backup, staged file and helper copy.
  std::string records;
  for (const char* name : {"old.txt.~bf", "lib/old.dll.~up", "handover-0123456789ABCDEF.exe"}) {
    testutil::WriteBytes(f.Path(name), "an earlier update's");
    records += client::detail::LeftoverRecord(Leftover{f.Path(name), FileIdentityOf(f.Path(name))});
  }
  testutil::WriteBytes(journal,
                       testutil::ReadBytes(journal).value_or("") + records +
                           client::detail::ReportPathRecord(f.AppDir() + "~handover.report"));
  handover_outcome outcome = HANDOVER_APPLIED;
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_NOT_STARTED);
  for (const char* name : {"old.txt.~bf", "lib/old.dll.~up", "handover-0123456789ABCDEF.exe"}) {
    EXPECT_FALSE(fs::exists(f.Path(name))) << name;
  }
}

}  // namespace
}  // namespace handover

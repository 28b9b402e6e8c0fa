// A journal speaks only of its application's directory: a well-formed
// record that names a file elsewhere (outside, through "..", through a
// link) makes the journal damaged, and nothing it names is touched.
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
     }},
    {"pending",
     [](const std::string& p, const FileIdentity&) {
       // Its staged file is what goes: the victim is named without the suffix.
       return client::detail::PendingRecord(p.substr(0, p.size() - 4));
     }},
    {"remove",
     [](const std::string& p, const FileIdentity& f) {
       return client::detail::RemoveRecord(MarkedRemoval{p, f});
     }},
    {"damaged",
     [](const std::string& p, const FileIdentity&) { return client::detail::DamagedRecord(p); }},
};

// How the victim, in a directory beside the application's, is named.
struct Spelling {
  const char* name;
  // The victim's path as the record spells it; empty when it cannot be made.
  std::function<std::string(AppFixture& f, const std::string& victim)> spell;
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
};

TEST(JournalPaths, ARecordNamingAFileElsewhereMakesTheJournalDamaged) {
  for (const Spelling& spelling : kSpellings) {
    for (const RecordCase& kind : kRecords) {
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
      const std::string journal = f.Path(kJournalName);
      const std::string crafted =
          testutil::ReadBytes(journal).value_or("") + kind.record(named, FileIdentityOf(victim));
      testutil::WriteBytes(journal, crafted);
      handover_outcome outcome = HANDOVER_APPLIED;
      EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
      EXPECT_EQ(outcome, HANDOVER_DAMAGED_JOURNAL);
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
  testutil::WriteBytes(f.Path("old.txt.~bf"), "an earlier update's backup");
  testutil::WriteBytes(
      journal, testutil::ReadBytes(journal).value_or("") +
                   client::detail::LeftoverRecord(
                       Leftover{f.Path("old.txt.~bf"), FileIdentityOf(f.Path("old.txt.~bf"))}) +
                   client::detail::ReportPathRecord(f.AppDir() + "~handover.report"));
  handover_outcome outcome = HANDOVER_APPLIED;
  EXPECT_EQ(handover_finish(f.AppDir().c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_NOT_STARTED);
  EXPECT_FALSE(fs::exists(f.Path("old.txt.~bf")));
}

}  // namespace
}  // namespace handover

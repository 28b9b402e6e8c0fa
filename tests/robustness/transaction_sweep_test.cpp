// Every file-system call of an update, failed or cut off in turn: whatever
// happens, no user's file may be lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "os/test/test_backend.h"
#include "rtl/rtl_errors.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "update/update_transaction.h"

namespace handover {
namespace {

namespace fs = std::filesystem;
using fake::CallRecord;
using fake::FaultAction;
using fake::FaultPlan;
using testutil::ScopedTempDir;

// Relative name -> file content, or "<dir>" for a directory.
using Tree = std::map<std::string, std::string>;
constexpr char kDir[] = "<dir>";
constexpr char kListName[] = "~finished.file";

enum class Operation { kApply, kRollbackAlone };

struct Fixture {
  const char* name;
  Operation operation;
  std::vector<std::string> lines;  // "<name part>=<name relative to the directory>"
  Tree before;                     // without the list file
  Tree after;                      // the outcome of a run without faults, list file aside
};

const Fixture kFixtures[] = {
    {"CompleteApply",
     Operation::kApply,
     {"1=plugins", "0=plugins/extra.dll", "0=App.exe", "0=lib.dll", "0=readme.txt", "0=cfg.ini",
      "0=fresh.dat"},
     // cfg.ini and fresh.dat have backups left over from an earlier run.
     {{"App.exe", "app-old"},
      {"App.exe.~up", "app-new"},
      {"lib.dll", "lib-old"},
      {"lib.dll.~up", "lib-new"},
      {"plugins", kDir},
      {"plugins/extra.dll.~up", "extra-new"},
      {"readme.txt", "readme-old"},
      {"cfg.ini", "cfg-old"},
      {"cfg.ini.~up", "cfg-new"},
      {"cfg.ini.~bf", "cfg-stale"},
      {"fresh.dat.~up", "fresh-new"},
      {"fresh.dat.~bf", "fresh-stale"}},
     {{"App.exe", "app-new"},
      {"lib.dll", "lib-new"},
      {"plugins", kDir},
      {"plugins/extra.dll", "extra-new"},
      {"readme.txt", "readme-old"},
      {"cfg.ini", "cfg-new"},
      {"fresh.dat", "fresh-new"}}},
    // "data" is a directory with a file at its backup name, so neither
    // rename of its swap can succeed: a real failure at the third entry.
    {"SwapFailsInTheMiddle",
     Operation::kApply,
     {"0=App.exe", "0=plugins/extra.dll", "0=notes.txt", "0=data", "0=lib.dll", "0=z.txt",
      "1=plugins", "1=empty"},
     {{"App.exe", "app-old"},
      {"App.exe.~up", "app-new"},
      {"plugins", kDir},
      {"plugins/extra.dll.~up", "extra-new"},
      {"data", kDir},
      {"data/keep", "keep"},
      {"data.~bf", "data-stale"},
      {"data.~up", "data-new"},
      {"lib.dll", "lib-old"},
      {"lib.dll.~up", "lib-new"},
      {"z.txt", "z-old"},
      {"z.txt.~up", "z-new"},
      {"empty", kDir},
      // Not part of this update, but with a backup left over.
      {"notes.txt", "notes-current"},
      {"notes.txt.~bf", "notes-stale"}},
     {{"App.exe", "app-old"},
      {"plugins", kDir},
      {"plugins/extra.dll", "extra-new"},
      {"data", kDir},
      {"data/keep", "keep"},
      {"data.~bf", "data-stale"},
      {"lib.dll", "lib-old"},
      {"z.txt", "z-old"},
      {"notes.txt", "notes-current"},
      {"notes.txt.~bf", "notes-stale"}}},
    {"RollbackAlone",
     Operation::kRollbackAlone,
     {"0=a", "0=b", "0=c", "0=d", "0=e", "2=dirs", "2=dirs/inner"},
     {{"a", "a-current"},
      {"a.~up", "a-new"},
      {"b.~bf", "b-previous"},
      {"c", "c-current"},
      {"c.~bf", "c-previous"},
      {"d.~up", "d-new"},
      {"d.~bf", "d-previous"},
      {"e", "e-current"},
      {"dirs", kDir},
      {"dirs/inner", kDir}},
     {{"a", "a-current"},
      {"b", "b-previous"},
      {"c", "c-previous"},
      {"d", "d-previous"},
      {"e", "e-current"},
      {"dirs", kDir}}},
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

std::string ListText(const Fixture& f, const ScopedTempDir& dir) {
  std::string text;
  for (const std::string& line : f.lines) {
    std::size_t eq = line.find('=');
    text += line.substr(0, eq + 1) + dir.Join(line.substr(eq + 1)) + "\r\n";
  }
  return text;
}

void SetUpTree(const Fixture& f, const ScopedTempDir& dir) {
  for (const auto& [name, content] : f.before) {
    if (content == kDir) {
      fs::create_directories(dir.Join(name));
    } else {
      testutil::WriteBytes(dir.Join(name), content);
    }
  }
  testutil::WriteBytes(dir.Join(kListName), ListText(f, dir));
}

// Runs the operation; true when it raised an error.
bool RunOperation(const Fixture& f, const ScopedTempDir& dir) {
  try {
    if (f.operation == Operation::kApply) {
      ApplyUpdateList(dir.Join(kListName));
    } else {
      RollbackFromListFile(dir.Join(kListName));
    }
  } catch (const Exception&) {
    return true;
  }
  return false;
}

std::string Show(const Tree& tree, const std::string& name) {
  auto it = tree.find(name);
  return it == tree.end() ? "nothing" : "\"" + it->second + "\"";
}

std::string Describe(const Tree& tree) {
  std::string text;
  for (const auto& [name, content] : tree) text += "  " + name + " = " + content + "\n";
  return text;
}

// The promise, checked on what the directory holds now. Returns one line
// per breach.
std::vector<std::string> InvariantBreaches(const Fixture& f, const Tree& now) {
  std::vector<std::string> breaches;
  const Tree& before = f.before;
  auto content_of = [](const Tree& tree, const std::string& name) -> const std::string* {
    auto it = tree.find(name);
    return it == tree.end() ? nullptr : &it->second;
  };
  std::set<std::string> entry_names;
  std::set<std::string> directory_entries;
  for (const std::string& line : f.lines) {
    std::size_t eq = line.find('=');
    const std::string target = line.substr(eq + 1);
    if (line.compare(0, eq, "0") != 0) {
      directory_entries.insert(target);
      continue;
    }
    const std::string staged = StagedFileName(target);
    const std::string backup = BackupFileName(target);
    entry_names.insert({target, staged, backup});

    // What must survive, and what may take its place at the target's name.
    const std::string* previous = content_of(before, target);
    std::set<std::string> news;
    if (const std::string* s = content_of(before, staged)) news.insert(*s);
    if (f.operation == Operation::kRollbackAlone && content_of(before, backup) != nullptr) {
      previous = content_of(before, backup);
      if (const std::string* t = content_of(before, target)) news.insert(*t);
    }
    const std::string* at_target = content_of(now, target);
    const std::string* at_backup = content_of(now, backup);
    if (previous != nullptr && !(at_target != nullptr && news.count(*at_target) != 0) &&
        !(at_target != nullptr && *at_target == *previous) &&
        !(at_backup != nullptr && *at_backup == *previous)) {
      breaches.push_back(target + ": its previous content \"" + *previous + "\" is lost (" +
                         target + " holds " + Show(now, target) + ", its backup " +
                         Show(now, backup) + ")");
    }

    std::set<std::string> allowed;
    for (const std::string& name : {target, staged, backup}) {
      if (const std::string* c = content_of(before, name)) allowed.insert(*c);
    }
    for (const std::string& name : {target, staged, backup}) {
      const std::string* c = content_of(now, name);
      if (c != nullptr && allowed.count(*c) == 0) {
        breaches.push_back(name + " holds " + Show(now, name) + ", which is none of its entry's");
      }
    }
  }
  // Everything else stays as it was; only a listed directory may go.
  for (const auto& [name, content] : before) {
    if (entry_names.count(name) != 0) continue;
    const std::string* c = content_of(now, name);
    if (c == nullptr ? directory_entries.count(name) == 0 : *c != content) {
      breaches.push_back(name + " was \"" + content + "\" and now holds " + Show(now, name));
    }
  }
  for (const auto& [name, content] : now) {
    if (before.count(name) == 0 && entry_names.count(name) == 0 && name != kListName) {
      breaches.push_back(name + " appeared, holding \"" + content + "\"");
    }
  }
  return breaches;
}

// The directory as the operation left it, the list file taken out (and
// checked: the apply may delete it, nothing may change it).
Tree TreeAfterRun(const Fixture& f, const ScopedTempDir& dir, std::vector<std::string>* breaches) {
  Tree now = testutil::SnapshotTree(dir.path());
  auto list = now.find(kListName);
  if (list == now.end()) {
    if (f.operation != Operation::kApply) breaches->push_back("the list file was deleted");
  } else {
    if (list->second != ListText(f, dir)) breaches->push_back("the list file was changed");
    now.erase(list);
  }
  return now;
}

std::string CallText(const std::vector<CallRecord>& calls, long k, const ScopedTempDir& dir) {
  if (k < 1 || static_cast<std::size_t>(k) > calls.size()) return "(no call)";
  const CallRecord& call = calls[static_cast<std::size_t>(k - 1)];
  auto relative = [&dir](const std::string& p) {
    return fs::path(p).lexically_relative(dir.path()).generic_string();
  };
  std::string text = std::string(fake::CallKindName(call.kind)) + " " + relative(call.path);
  if (!call.path2.empty()) text += " -> " + relative(call.path2);
  return text;
}

class TransactionSweep : public ::testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override { fake::InstallTestBackend(); }
  void TearDown() override { fake::UninstallTestBackend(); }

  // Runs the fixture once in a fresh directory under `plan` and checks it.
  void RunAndCheck(const FaultPlan& plan, const std::string& label) {
    const Fixture& f = GetParam();
    ScopedTempDir dir;
    SetUpTree(f, dir);
    fake::SetFaultPlan(plan);
    const bool raised = RunOperation(f, dir);
    const bool faulted = fake::FaultHappened();
    std::vector<std::string> breaches;
    Tree now = TreeAfterRun(f, dir, &breaches);
    for (const std::string& b : InvariantBreaches(f, now)) breaches.push_back(b);

    const std::vector<CallRecord>& calls = fake::RecordedCalls();
    const bool read_hit = faulted && plan.k >= 1 &&
                          static_cast<std::size_t>(plan.k) <= calls.size() &&
                          calls[static_cast<std::size_t>(plan.k - 1)].kind == fake::kReadWholeFile;
    if (raised && !read_hit) breaches.push_back("an error was raised");
    if (read_hit && plan.action == FaultAction::kFail) {
      // An unreadable list changes nothing, the list file included.
      if (now != f.before) breaches.push_back("files changed although the list was not read");
      if (!fs::exists(dir.Join(kListName))) breaches.push_back("the unread list was deleted");
    }
    if (!faulted && now != f.after) {
      breaches.push_back("not the expected outcome; expected:\n" + Describe(f.after) + "got:\n" +
                         Describe(now));
    }
    if (!breaches.empty()) {
      std::string text;
      for (const std::string& b : breaches) text += "\n  " + b;
      ADD_FAILURE() << f.name << ", " << label << " at call " << plan.k << " ("
                    << CallText(calls, plan.k, dir) << "):" << text;
    }
  }

  // The number of file-system calls of a run without faults.
  long CountCalls() {
    const Fixture& f = GetParam();
    ScopedTempDir dir;
    SetUpTree(f, dir);
    fake::SetFaultPlan(FaultPlan{});
    RunOperation(f, dir);
    return static_cast<long>(fake::RecordedCalls().size());
  }
};

TEST_P(TransactionSweep, NoFileIsLostWhicheverCallFails) {
  const long count = CountCalls();
  ASSERT_GT(count, 0);
  fake::InstallTestBackend();
  RunAndCheck(FaultPlan{}, "no fault");
  for (long k = 1; k <= count + 1; ++k) {
    fake::InstallTestBackend();
    RunAndCheck(FaultPlan{fake::kFileSystemCalls, k, FaultAction::kFail}, "failing");
  }
}

TEST_P(TransactionSweep, NoFileIsLostWhereverTheRunStops) {
  const long count = CountCalls();
  ASSERT_GT(count, 0);
  for (long k = 1; k <= count + 1; ++k) {
    fake::InstallTestBackend();
    RunAndCheck(FaultPlan{fake::kFileSystemCalls, k, FaultAction::kStop}, "stopping");
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TransactionSweep, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

// The same promise when a real process dies at a rename or delete.
constexpr int kDiedAtCall = 42;

void DieAtCall(const CallRecord&) { testutil::EndProcessAbruptly(kDiedAtCall); }

TEST(TransactionCrash, ProcessDyingAtARenameOrDeleteLosesNothing) {
  if (!testutil::ChildProcessesSupported()) GTEST_SKIP() << "no fork here";
  for (const Fixture& f : kFixtures) {
    // Where the calls that change something fall in a clean run.
    std::vector<long> crash_points;
    {
      ScopedTempDir dir;
      SetUpTree(f, dir);
      fake::InstallTestBackend();
      RunOperation(f, dir);
      const std::vector<CallRecord>& calls = fake::RecordedCalls();
      for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].kind != fake::kFileExists && calls[i].kind != fake::kReadWholeFile) {
          crash_points.push_back(static_cast<long>(i + 1));
        }
      }
      fake::UninstallTestBackend();
    }
    ASSERT_FALSE(crash_points.empty()) << f.name;
    for (long k : crash_points) {
      ScopedTempDir dir;
      SetUpTree(f, dir);
      const int exit_code = testutil::RunInChild([&f, &dir, k] {
        fake::InstallTestBackend();
        fake::SetFaultHook(DieAtCall);
        fake::SetFaultPlan(FaultPlan{fake::kFileSystemCalls, k, FaultAction::kStop});
        RunOperation(f, dir);
      });
      ASSERT_EQ(exit_code, kDiedAtCall) << f.name << ": the child did not die at call " << k;
      std::vector<std::string> breaches;
      Tree now = TreeAfterRun(f, dir, &breaches);
      for (const std::string& b : InvariantBreaches(f, now)) breaches.push_back(b);
      std::string text;
      for (const std::string& b : breaches) text += "\n  " + b;
      EXPECT_TRUE(breaches.empty()) << f.name << ", died at call " << k << ":" << text;
    }
  }
}

}  // namespace
}  // namespace handover

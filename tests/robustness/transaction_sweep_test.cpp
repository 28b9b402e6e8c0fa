// Every file-system call of an update, failed or cut off in turn: whatever
// happens, no user's file may be lost.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "contract/file_names.h"
#include "os/test/fault_injection.h"
#include "rtl/rtl_errors.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "update/update_transaction.h"

// Allocation failure on demand: while armed, the k-th allocation throws
// std::bad_alloc. Replaces the program's operator new and delete.
namespace {
bool g_armed = false;
long g_allocations = 0;
long g_fail_at = 0;  // 0: count only
bool g_failed = false;
}  // namespace

// Never inlined: a tool that puts its own allocator in their place (valgrind)
// must replace both.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (g_armed && ++g_allocations == g_fail_at) {
    g_failed = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// GCC cannot see that this free belongs to the malloc above.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
// Every other form goes the same way, so that no pair is split between this
// allocator and a tool's (AddressSanitizer's).
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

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
      "0=fresh.dat", "0=lost.dat"},
     // cfg.ini and fresh.dat have backups left over from an earlier run;
     // lost.dat, interrupted then, exists only as its backup.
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
      {"fresh.dat.~bf", "fresh-stale"},
      {"lost.dat.~bf", "lost-only-copy"}},
     {{"App.exe", "app-new"},
      {"lib.dll", "lib-new"},
      {"plugins", kDir},
      {"plugins/extra.dll", "extra-new"},
      {"readme.txt", "readme-old"},
      {"cfg.ini", "cfg-new"},
      {"fresh.dat", "fresh-new"},
      {"lost.dat.~bf", "lost-only-copy"}}},
    // "data" is a directory (with a file at its backup name): no file to
    // swap, so a real failure at the fourth entry.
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
    // A directory at a target's name, no backup beside it: renamed away it
    // would be gone for good.
    {"DirectoryTarget",
     Operation::kApply,
     {"0=App.exe", "0=plugins", "0=z.txt"},
     {{"App.exe", "app-old"},
      {"App.exe.~up", "app-new"},
      {"plugins", kDir},
      {"plugins/p.dll", "plugin"},
      {"plugins.~up", "plugins-file"},
      {"z.txt", "z-old"},
      {"z.txt.~up", "z-new"}},
     {{"App.exe", "app-old"}, {"plugins", kDir}, {"plugins/p.dll", "plugin"}, {"z.txt", "z-old"}}},
    // Every backup is put back in place of its target, as after an apply
    // cut short; every staged file goes.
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
  } catch (...) {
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

// A list that stayed, run again: it swaps nothing, and deletes at most a
// backup beside its target, as the discard of a complete apply does.
std::vector<std::string> SecondRunBreaches(const Fixture& f, const ScopedTempDir& dir,
                                           const Tree& now) {
  fake::InstallTestBackend();
  RunOperation(f, dir);
  std::vector<std::string> breaches;
  const Tree again = TreeAfterRun(f, dir, &breaches);
  for (const auto& [name, content] : now) {
    const std::string target = name.substr(0, name.size() - std::string(".~bf").size());
    const bool discardable =
        name.ends_with(".~bf") && now.count(target) != 0 && now.at(target) != kDir;
    auto it = again.find(name);
    if (it == again.end() ? !discardable : it->second != content) {
      breaches.push_back("run again, the list that stayed changed " + name);
    }
  }
  for (const auto& [name, content] : again) {
    if (now.count(name) == 0) breaches.push_back("run again, the list made " + name);
  }
  return breaches;
}

class TransactionSweep : public ::testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override { fake::InstallTestBackend(); }
  void TearDown() override { fake::UninstallTestBackend(); }

  // Runs the fixture once in a fresh directory under `plan` and checks it.
  // `raising`: the call the plan hits raises instead of failing.
  void RunAndCheck(const FaultPlan& plan, const std::string& label, bool raising = false) {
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
    const fake::CallKinds hit_kind =
        faulted && plan.k >= 1 && static_cast<std::size_t>(plan.k) <= calls.size()
            ? calls[static_cast<std::size_t>(plan.k - 1)].kind
            : 0;
    const bool read_hit = (hit_kind & (fake::kHoldFile | fake::kReadHeldFile)) != 0;
    if (raised && !read_hit && !raising) breaches.push_back("an error was raised");
    if (raising && faulted && !raised) breaches.push_back("the error did not come out");
    if (raising && faulted) {
      // The walk went on past the line that raised: at most that one line
      // still has its staged file.
      int staged_left = 0;
      for (const std::string& line : f.lines) {
        const std::string staged = StagedFileName(line.substr(line.find('=') + 1));
        if (line.compare(0, 2, "0=") == 0 && f.before.count(staged) != 0 &&
            now.count(staged) != 0) {
          ++staged_left;
        }
      }
      const bool untouched = now == f.before && fs::exists(dir.Join(kListName));
      if (!untouched && now != f.after && staged_left > 1) {
        breaches.push_back("the roll-back stopped at the error: " + std::to_string(staged_left) +
                           " staged files left");
      }
    }
    if (read_hit && plan.action == FaultAction::kFail && !raising) {
      // A list that cannot be held or read changes nothing, the list file
      // included.
      if (now != f.before) breaches.push_back("files changed although the list stayed");
      if (!fs::exists(dir.Join(kListName))) breaches.push_back("the list was deleted");
    }
    const std::string call_text = CallText(calls, plan.k, dir);
    if (hit_kind == fake::kDeleteHeldFile && plan.action == FaultAction::kFail && !raising) {
      // A list that cannot be deleted stays, and the update goes on.
      if (now != f.after) breaches.push_back("the update did not go on without its list");
      for (const std::string& b : SecondRunBreaches(f, dir, now)) breaches.push_back(b);
    }
    if (!faulted && now != f.after) {
      breaches.push_back("not the expected outcome; expected:\n" + Describe(f.after) + "got:\n" +
                         Describe(now));
    }
    if (!breaches.empty()) {
      std::string text;
      for (const std::string& b : breaches) text += "\n  " + b;
      ADD_FAILURE() << f.name << ", " << label << " at call " << plan.k << " (" << call_text
                    << "):" << text;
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

void RaiseAtCall(const CallRecord&) { throw std::bad_alloc(); }

TEST_P(TransactionSweep, NoFileIsLostWhicheverCallRaises) {
  const long count = CountCalls();
  ASSERT_GT(count, 0);
  for (long k = 1; k <= count + 1; ++k) {
    fake::InstallTestBackend();
    fake::SetFaultHook(RaiseAtCall);
    RunAndCheck(FaultPlan{fake::kFileSystemCalls, k, FaultAction::kFail}, "raising", true);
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

// Runs the fixture's operation with the k-th allocation failing (0: none);
// the number of allocations made, and whether the k-th came.
long RunWithAllocationFailure(const Fixture& f, const ScopedTempDir& dir, long k, bool* failed) {
  g_allocations = 0;
  g_fail_at = k;
  g_failed = false;
  g_armed = true;
  try {
    RunOperation(f, dir);
  } catch (...) {
  }
  g_armed = false;
  *failed = g_failed;
  return g_allocations;
}

#ifdef _WIN32
// The Windows backend turns every path into UTF-16, which allocates: there
// an allocation can still fail in a call after the first rename, and then
// the roll-back runs to its end and no previous version is lost (the
// invariants) all the same.
constexpr bool kSystemCallsAllocate = true;
#else
constexpr bool kSystemCallsAllocate = false;
#endif

TEST_P(TransactionSweep, NothingAfterTheFirstRenameFailsForMemory) {
  // The native backend alone: the test backend's log allocates too.
  fake::UninstallTestBackend();
  const Fixture& f = GetParam();
  long count = 0;
  {
    ScopedTempDir dir;
    SetUpTree(f, dir);
    bool failed = false;
    count = RunWithAllocationFailure(f, dir, 0, &failed);
  }
  ASSERT_GT(count, 0);
  for (long k = 1; k <= count + 1; ++k) {
    ScopedTempDir dir;
    SetUpTree(f, dir);
    bool failed = false;
    RunWithAllocationFailure(f, dir, k, &failed);
    std::vector<std::string> breaches;
    Tree now = TreeAfterRun(f, dir, &breaches);
    for (const std::string& b : InvariantBreaches(f, now)) breaches.push_back(b);
    // Whatever fails for memory fails before the first rename: the update
    // is left untouched, its list included, or it ran to its end (a sort
    // does without the buffer it could not have).
    const bool untouched = now == f.before && fs::exists(dir.Join(kListName));
    if (now != f.after && !(failed && (untouched || kSystemCallsAllocate))) {
      breaches.push_back("neither untouched nor the expected outcome; now:\n" + Describe(now));
    }
    std::string text;
    for (const std::string& b : breaches) text += "\n  " + b;
    EXPECT_TRUE(breaches.empty()) << f.name << ", allocation " << k << " of " << count
                                  << " failing:" << text;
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
        const fake::CallKinds looks_only =
            fake::kFileExists | fake::kHoldFile | fake::kReadHeldFile | fake::kReleaseHeldFile;
        if ((calls[i].kind & looks_only) == 0) {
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

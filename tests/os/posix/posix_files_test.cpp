// The POSIX stand-ins where they differ from Windows: a file's identity is
// the entry's own, never what a link leads to, and a held file is the one
// that has the name once it is locked.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "os/os.h"
#include "rtl/rtl_errors.h"
#include "support/temp_dir.h"
#include "update/update_transaction.h"

namespace {

// Run by the next flock() of this process, just before it locks: what
// another process may do between the open and the lock.
std::function<void()> g_before_lock;
// When not 0, the next flock() of this process fails with this error, as
// on a file system that has no locks (or, EWOULDBLOCK, one held).
int g_lock_refused = 0;

}  // namespace

// Stands in for the C library's flock, which it calls in the end.
extern "C" int flock(int fd, int operation) noexcept {
  using Flock = int (*)(int, int);
  static const Flock real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
  if (g_before_lock) {
    const std::function<void()> before = std::move(g_before_lock);
    g_before_lock = nullptr;
    before();
  }
  if (g_lock_refused != 0) {
    errno = std::exchange(g_lock_refused, 0);
    return -1;
  }
  return real(fd, operation);
}

namespace handover {
namespace {

namespace fs = std::filesystem;
using testutil::ScopedTempDir;
using testutil::WriteBytes;

TEST(PosixIdentity, ALinkIsTheEntryItselfNotWhatItLeadsTo) {
  ScopedTempDir dir;
  WriteBytes(dir.Join("file"), "x");
  fs::create_directory(dir.Join("dir"));
  fs::create_symlink(dir.Join("file"), dir.Join("to_file"));
  fs::create_symlink(dir.Join("dir"), dir.Join("to_dir"));
  fs::create_symlink(dir.Join("missing"), dir.Join("to_nothing"));
  const FileIdentity file = FileIdentityOf(dir.Join("file"));
  const FileIdentity to_file = FileIdentityOf(dir.Join("to_file"));
  ASSERT_TRUE(file.exists && to_file.exists);
  EXPECT_FALSE(SameFile(file, to_file));
  const FileIdentity to_dir = FileIdentityOf(dir.Join("to_dir"));
  EXPECT_TRUE(to_dir.exists);
  EXPECT_FALSE(to_dir.is_directory);
  const FileIdentity to_nothing = FileIdentityOf(dir.Join("to_nothing"));
  EXPECT_TRUE(to_nothing.exists);
  EXPECT_EQ(to_nothing.error, 0);
  // A rename keeps it.
  fs::rename(dir.Join("to_file"), dir.Join("moved"));
  EXPECT_TRUE(SameFile(to_file, FileIdentityOf(dir.Join("moved"))));
}

// The run that held the list deletes it, or a new list takes its name,
// while this run has opened the old one but not locked it yet: the locked
// file is no longer the list, and it is not held (as a file that could not
// be opened), so that it is never read and applied.
TEST(PosixHoldFile, AFileReplacedOrDeletedBeforeTheLockIsNotHeld) {
  struct Case {
    const char* name;
    void (*change)(const ScopedTempDir& dir);
  };
  const Case cases[] = {
      {"replaced",
       [](const ScopedTempDir& dir) {
         WriteBytes(dir.Join("new list"), "0=/b\r\n");
         fs::rename(dir.Join("new list"), dir.Join("~finished.file"));
       }},
      {"deleted", [](const ScopedTempDir& dir) { fs::remove(dir.Join("~finished.file")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const std::string list = dir.Join("~finished.file");
    WriteBytes(list, "0=/a\r\n");
    g_before_lock = [&dir, &c] { c.change(dir); };
    int error = 0;
    const HeldFile held = HoldFile(list, &error);
    EXPECT_FALSE(g_before_lock) << "HoldFile locked nothing";
    EXPECT_FALSE(held.open);
    EXPECT_NE(error, 0);
    if (held.open) ReleaseHeldFile(held);
    // Left alone, the list of that name is held as usual.
    if (fs::exists(list)) {
      const HeldFile again = HoldFile(list, &error);
      EXPECT_TRUE(again.open) << error;
      ReleaseHeldFile(again);
    }
  }
}

// A file system that refuses the list's lock as unsupported does not keep
// the update from running: it goes on without the lock. One held by
// another run does.
TEST(PosixHoldFile, AFileSystemWithoutLocksStillApplies) {
  struct Case {
    int error;
    bool applied;
  };
  const Case cases[] = {{ENOLCK, true}, {EOPNOTSUPP, true}, {ENOSYS, true}, {EWOULDBLOCK, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ScopedTempDir dir;
    const std::string list = dir.Join("~finished.file");
    const std::string target = dir.Join("app.txt");
    WriteBytes(target, "old");
    WriteBytes(target + ".~up", "new");
    WriteBytes(list, "0=" + target + "\r\n");
    g_lock_refused = c.error;
    bool raised = false;
    try {
      ApplyUpdateList(list);
    } catch (const Exception&) {
      raised = true;
    }
    EXPECT_EQ(g_lock_refused, 0) << "no lock was asked for";
    EXPECT_EQ(raised, !c.applied);
    EXPECT_EQ(testutil::ReadBytes(target), c.applied ? "new" : "old");
    EXPECT_EQ(fs::exists(list), !c.applied);
  }
}

}  // namespace
}  // namespace handover

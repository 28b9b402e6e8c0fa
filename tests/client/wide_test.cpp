// The wide twins of the C interface and the C++ wrapper's paths: the same
// update as through UTF-8, text that does not convert refused without a
// trace, and the wide directory buffer counted in wchar_t units.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "client/client_fixture.h"
#include "contract/wide_text.h"
#include "handover/client.h"
#include "handover/client.hpp"
#include "os/test/fake_processes.h"
#include "os/test/fault_injection.h"

namespace handover {
namespace {

namespace fs = std::filesystem;
using testutil::AppFixture;
using testutil::Tree;

// A failed conversion marks the test as failed but does not stop it, since EXPECT_TRUE is not
// fatal, and the caller goes on with whatever the string holds.
std::wstring Wide(const std::string& utf8) {
  std::wstring wide;
  EXPECT_TRUE(Utf8ToWide(utf8, &wide)) << utf8;
  return wide;
}

// Going through std::u8string tells fs::path that the bytes are UTF-8. From a plain std::string,
// Windows would read them in the code page of the process and miss the Cyrillic names.
fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// A lone surrogate: no UTF-8 form, whatever the width of wchar_t.
const std::wstring kLone(1, static_cast<wchar_t>(0xD800));

// One full round through the wide functions: begin, stage a file and some bytes, commit, let the
// helper do its work, finish and confirm.
TEST(Wide, UpdatesLikeTheUtf8Functions) {
  AppFixture f;
  const std::string target = f.Path("Данные/Müll.txt");
  handover_update* update = nullptr;
  ASSERT_EQ(handover_begin_w(Wide(f.AppDir()).c_str(), &update), HANDOVER_OK);
  ASSERT_EQ(handover_stage_file_w(update, Wide(f.Path("data.txt")).c_str(),
                                  Wide(f.DownloadPath("data.txt")).c_str()),
            HANDOVER_OK);
  // The size counts the bytes of the content, 3 for "neu" without its NUL. Only the path is wide,
  // the content is passed as it is.
  ASSERT_EQ(handover_stage_bytes_w(update, Wide(target).c_str(), "neu", 3), HANDOVER_OK);
  // Staged content waits beside its target under the added suffix .~up. That it exists here also
  // shows that staging made the directory Данные, which the old tree lacks.
  EXPECT_TRUE(fs::exists(PathOf(target + ".~up")));
  // The stand-in helper never ends this process.
  EXPECT_EQ(handover_commit_w(update, Wide(f.HelperSource()).c_str(), L"App.exe", 0),
            HANDOVER_ERROR_TIMEOUT);
  // The abort after the timed-out commit must not take the handed-over update back: the helper
  // runs only afterwards and the outcome below is still HANDOVER_APPLIED.
  handover_abort(update);
  f.RunHelper();
  // Starts at another value than the one expected, so HANDOVER_APPLIED can only come from the
  // call.
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  EXPECT_EQ(handover_finish_w(Wide(f.AppDir()).c_str(), &outcome), HANDOVER_OK);
  EXPECT_EQ(outcome, HANDOVER_APPLIED);
  EXPECT_EQ(handover_confirm_w(Wide(f.AppDir()).c_str()), HANDOVER_OK);
  // The whole snapshot is compared with the old tree plus the three changes, so an entry too many
  // fails just like one that is missing.
  Tree expected = AppFixture::OldTree();
  expected["data.txt"] = "data-new";
  expected["Данные"] = "<dir>";
  expected["Данные/Müll.txt"] = "neu";
  EXPECT_EQ(f.Snapshot(), expected) << testutil::Describe(f.Snapshot());
}

// First the calls that give out a handle or an outcome, then staging, then commit. Each gets text
// ending in a lone surrogate, and the snapshots show that the refusal left the files alone.
TEST(Wide, TextThatDoesNotConvertIsRefusedAndTouchesNothing) {
  AppFixture f;
  const std::wstring app = Wide(f.AppDir());
  const std::wstring data = Wide(f.Path("data.txt"));
  const std::wstring source = Wide(f.DownloadPath("data.txt"));
  // Everything before the last unit is the real path of the application, so a conversion that
  // stopped quietly at the bad unit would find a valid directory and succeed.
  const std::wstring bad = app + kLone;
  // Any address that is not null will do, it is never dereferenced. It lets the next check tell
  // that a refused call sets the handle to null instead of leaving it.
  handover_update* update = reinterpret_cast<handover_update*>(&f);
  EXPECT_EQ(handover_begin_w(bad.c_str(), &update), HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(update, nullptr);
  EXPECT_EQ(handover_begin_w(nullptr, &update), HANDOVER_ERROR_ARGUMENT);
  // Preset to the opposite again: a refused finish must reset the outcome to
  // HANDOVER_NOTHING_PENDING.
  handover_outcome outcome = HANDOVER_APPLIED;
  EXPECT_EQ(handover_finish_w(bad.c_str(), &outcome), HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(outcome, HANDOVER_NOTHING_PENDING);
  const unsigned char key[HANDOVER_PUBLIC_KEY_SIZE] = {0};
  handover_release* release = reinterpret_cast<handover_release*>(&f);
  EXPECT_EQ(handover_open_release_w(app.c_str(), bad.c_str(), "com.example.app", "stable", "1", key,
                                    &release),
            HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(release, nullptr);

  ASSERT_EQ(handover_begin_w(app.c_str(), &update), HANDOVER_OK);
  // Taken after the begin, so whatever a successful begin leaves in the directory does not count
  // as a trace of the refused calls.
  const Tree before = f.Snapshot();
  EXPECT_EQ(handover_stage_file_w(update, bad.c_str(), source.c_str()), HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(handover_stage_file_w(update, data.c_str(), bad.c_str()), HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(handover_stage_bytes_w(update, bad.c_str(), "x", 1), HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(f.Snapshot(), before);
  // A refused commit keeps the update as it was: it still hands over.
  ASSERT_EQ(handover_stage_file_w(update, data.c_str(), source.c_str()), HANDOVER_OK);
  // A second snapshot, now with data.txt staged, is the state that both refused commits must
  // leave.
  const Tree staged = f.Snapshot();
  // The helper path and the relaunch name are converted separately, so each is spoiled once while
  // the other stays good.
  EXPECT_EQ(handover_commit_w(update, (Wide(f.HelperSource()) + kLone).c_str(), L"App.exe", 0),
            HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(handover_commit_w(update, Wide(f.HelperSource()).c_str(), (L"App" + kLone).c_str(), 0),
            HANDOVER_ERROR_ARGUMENT);
  // Zero means that the refusal came from the argument and not from a failed system call.
  EXPECT_EQ(handover_last_system_error(), 0);
  EXPECT_EQ(f.Snapshot(), staged);
  EXPECT_EQ(handover_commit_w(update, Wide(f.HelperSource()).c_str(), L"App.exe", 0),
            HANDOVER_ERROR_TIMEOUT);
  handover_abort(update);
}

TEST(Wide, ExecutableDirectoryCountsWideUnits) {
  AppFixture f;
  fake::FakeProcessSetup setup;
  // Each letter of Мой takes two bytes in UTF-8 but one wchar_t unit, so a size counted in bytes
  // would come out 3 too large.
  setup.module_path = f.Path("Мой/App.exe");
  fake::FakeProcesses(setup);
  const std::wstring expected = Wide(f.Path("Мой/"));
  size_t needed = 0;
  // A null buffer of size 0 asks for the size: the call still returns an error, but needed is
  // filled in, with one unit more for the NUL.
  EXPECT_EQ(handover_executable_directory_w(nullptr, 0, &needed), HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(needed, expected.size() + 1);
  // The filler shows below whether a call with too little room wrote part of the path.
  std::wstring buffer(needed, L'#');
  // One unit short leaves room for the path but not for its NUL, and that must be refused too.
  EXPECT_EQ(handover_executable_directory_w(&buffer[0], needed - 1, &needed),
            HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(buffer, std::wstring(needed, L'#'));  // nothing written but the size
  EXPECT_EQ(handover_executable_directory_w(&buffer[0], needed, nullptr), HANDOVER_OK);
  // The buffer is a string of needed units, so the terminating NUL is one of its own characters
  // and has to stand in the expected text.
  EXPECT_EQ(buffer, expected + L'\0');
  // A directory whose name is no UTF-8 (Linux) has no wide form.
  setup.module_path = f.Path("\xFF/App.exe");
  fake::FakeProcesses(setup);
  EXPECT_EQ(handover_executable_directory_w(&buffer[0], buffer.size(), &needed), HANDOVER_ERROR_IO);
  // The same status as in the next case, but system error 0: the system did answer, its answer
  // just could not be converted.
  EXPECT_EQ(handover_last_system_error(), 0);
  // The system does not say.
  setup.module_path = "";
  setup.module_path_error = 5;
  fake::FakeProcesses(setup);
  EXPECT_EQ(handover_executable_directory_w(&buffer[0], buffer.size(), &needed), HANDOVER_ERROR_IO);
  // The error given to the fake system comes through unchanged, which tells this failure from the
  // one above.
  EXPECT_EQ(handover_last_system_error(), 5);
}

TEST(Wide, CppWrapperTakesPathsInTheirOwnForm) {
  AppFixture f;
  fake::FakeProcessSetup setup;
  setup.module_path = f.Path("App.exe");
  fake::FakeProcesses(setup);
  const fs::path app = client::ExecutableDirectoryPath();
  EXPECT_EQ(app, PathOf(f.AppDir()));
  {
    // The inner scope matters: the update is destroyed at its end without a commit, and the checks
    // after it rely on that having cleaned up.
    client::Update update = client::Update::Begin(app);
    ASSERT_TRUE(update);
    // A path, a wide string, and UTF-8 beside a wide string in one call.
    EXPECT_EQ(update.StageBytes(app / u8"Ünï" / "a.txt", std::string("a")), HANDOVER_OK);
    EXPECT_EQ(update.StageBytes(Wide(f.Path("b.txt")), std::string("b")), HANDOVER_OK);
    // A plain std::string counts as UTF-8 even beside an fs::path, so each argument is converted
    // by its own type.
    EXPECT_EQ(update.StageFile(f.Path("data.txt"), PathOf(f.DownloadPath("data.txt"))),
              HANDOVER_OK);
    EXPECT_TRUE(fs::exists(PathOf(f.Path("Ünï/a.txt.~up"))));
    EXPECT_TRUE(fs::exists(PathOf(f.Path("b.txt.~up"))));
    // Wide text without a UTF-8 form, beside UTF-8: refused.
    EXPECT_EQ(update.StageFile(f.Path("keep.txt"), Wide(f.DownloadPath("x")) + kLone),
              HANDOVER_ERROR_ARGUMENT);
  }
  // Dropping the update removed the staged files and the new directory Ünï as well.
  EXPECT_EQ(f.Snapshot(), AppFixture::OldTree());
  const client::FinishResult result = client::Finish(app);
  EXPECT_EQ(result.status, HANDOVER_OK);
  EXPECT_EQ(result.outcome, HANDOVER_NOTHING_PENDING);
}

}  // namespace
}  // namespace handover

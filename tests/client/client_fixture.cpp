#include "client/client_fixture.h"

#include <climits>

#include "main/run_handover.h"
#include "os/test/fake_processes.h"
#include "os/test/fault_injection.h"
#include "rtl/rtl_errors.h"
#include "update/update_transaction.h"

namespace handover::testutil {
namespace {

namespace fs = std::filesystem;

// Trees name files with "/" on every platform; "lib/core.dll" becomes "lib\core.dll" on Windows
// and stays as it is on POSIX.
std::string Native(const ScopedTempDir& dir, std::string relative) {
  for (char& c : relative) {
    if (c == '/') c = static_cast<char>(fs::path::preferred_separator);
  }
  return dir.Join(relative);
}

}  // namespace

AppFixture::AppFixture() {
  app_dir_ = app_.Join("");
  // The map's sorted order puts "lib" before "lib/core.dll", so a directory exists before a file
  // is written into it.
  for (const auto& [name, content] : OldTree()) {
    if (content == "<dir>") {
      fs::create_directories(Path(name));
    } else {
      WriteBytes(Path(name), content);
    }
  }
  WriteBytes(DownloadPath("data.txt"), "data-new");
  WriteBytes(DownloadPath("new.dat"), "added");
  WriteBytes(HelperSource(), "helper");
  fake::InstallTestBackend();
  fake::FakeProcessSetup setup;
  setup.module_path = Path("App.exe");
  setup.command_line = "\"" + Path("App.exe") + "\"";
  fake::FakeProcesses(setup);
}

AppFixture::~AppFixture() { fake::UninstallTestBackend(); }

void AppFixture::NextProcess() {
  // Raised before HelperRuns, which reads it: the first call turns 4242 into 4243. App.exe is held
  // last, so the image held is the one a swap has left there.
  ++pid_;
  HelperRuns(false);
  if (runs_its_executable_) fake::HoldRunningImage(Path("App.exe"));
}

void AppFixture::RunItsExecutable() {
  runs_its_executable_ = true;
  fake::HoldRunningImage(Path("App.exe"));
}

void AppFixture::HelperRuns(bool runs) {
  fake::FakeProcessSetup setup;
  setup.module_path = Path("App.exe");
  setup.command_line = "\"" + Path("App.exe") + "\"";
  setup.own_pid = pid_;
  setup.helper_runs = runs;
  setup.running_executable = running_;
  fake::FakeProcesses(setup);
}

void AppFixture::RunsExecutable(const FileIdentity& file) {
  // Kept in the fixture because HelperRuns builds its setup anew each time. Going through
  // HelperRuns(false) also means that a helper set as running before no longer is.
  running_ = file;
  HelperRuns(false);
}

void AppFixture::RefuseRelaunch(int times, int error) {
  // Only stored here: RunHelperProgramWith hands both values over, so this has to be called before
  // the helper's run, and it holds for later runs too.
  relaunch_refusals_ = times;
  relaunch_error_ = error;
}

handover_status AppFixture::FinishAndConfirm(handover_outcome* outcome) {
  const handover_status status = handover_finish(app_dir_.c_str(), outcome);
  if (status != HANDOVER_OK) return status;
  return handover_confirm(app_dir_.c_str());
}

Tree AppFixture::UserFiles() const {
  Tree tree = Snapshot();
  // Exact names only, and a missing one is no error; an entry set aside as
  // "~handover.lock.aside-1" stays in the result.
  for (const char* name : {"~handover.journal", "~handover.journal.~tmp", "~handover.lock"}) {
    tree.erase(name);
  }
  return tree;
}

std::string AppFixture::Path(const std::string& relative) const { return Native(app_, relative); }
std::string AppFixture::DownloadPath(const std::string& relative) const {
  return Native(downloads_, relative);
}

Tree AppFixture::OldTree() {
  return {{"App.exe", "app-old"}, {"data.txt", "data-old"},     {"keep.txt", "keep"},
          {"lib", "<dir>"},       {"lib/core.dll", "core-old"}, {"old-v1-only.txt", "v1 only"}};
}

Tree AppFixture::NewTree() {
  // Has to match what Stage stages: four new contents, two new directories and one removal, with
  // keep.txt untouched.
  return {{"App.exe", "app-new"},     {"data.txt", "data-new"},          {"keep.txt", "keep"},
          {"lib", "<dir>"},           {"lib/core.dll", "core-new"},      {"plugins", "<dir>"},
          {"plugins/extra", "<dir>"}, {"plugins/extra/new.dat", "added"}};
}

// A failure after the begin leaves the update open in *update, so the caller has to abort it on
// that path as well.
handover_status AppFixture::Stage(handover_update** update) {
  handover_status status = handover_begin(app_dir_.c_str(), update);
  if (status != HANDOVER_OK) return status;
  const std::string app = "app-new";
  const std::string core = "core-new";
  if ((status = handover_stage_file(*update, Path("plugins/extra/new.dat").c_str(),
                                    DownloadPath("new.dat").c_str())) != HANDOVER_OK ||
      (status = handover_stage_bytes(*update, Path("App.exe").c_str(), app.data(), app.size())) !=
          HANDOVER_OK ||
      (status = handover_stage_file(*update, Path("data.txt").c_str(),
                                    DownloadPath("data.txt").c_str())) != HANDOVER_OK ||
      (status = handover_stage_bytes(*update, Path("lib/core.dll").c_str(), core.data(),
                                     core.size())) != HANDOVER_OK ||
      (status = handover_stage_removal(*update, Path("old-v1-only.txt").c_str())) != HANDOVER_OK) {
    return status;
  }
  return HANDOVER_OK;
}

handover_status AppFixture::StageAndCommit() {
  handover_update* update = nullptr;
  handover_status status = Stage(&update);
  if (status == HANDOVER_OK) status = handover_commit(update, HelperSource().c_str(), "App.exe", 0);
  // Reached on failure and after a commit alike; a committed update stays in place for the helper
  // to apply.
  handover_abort(update);
  return status;
}

void AppFixture::RunHelper() {
  // The helper swaps once the application has ended.
  fake::HoldRunningImage("");
  try {
    // Without RunRequests there is no report and no waiting for held files; RunHelperProgram
    // covers those.
    ApplyUpdateList(Path("~finished.file"));
  } catch (const Exception&) {
    // A list that cannot be read changes nothing.
  }
}

std::map<std::string, std::string> AppFixture::HelperEnvironment() const {
  std::map<std::string, std::string> environment;
  const auto& given = fake::ProcessLog().started_environments;
  if (given.empty()) return environment;
  for (const std::string& entry : given.back()) {
    // Split at the first "=", so a value may hold more of them: "HANDOVER_RETRY_MS=5000" gives
    // "5000".
    const std::size_t equals = entry.find('=');
    environment[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  return environment;
}

void AppFixture::RunHelperProgram() { RunHelperProgramWith(HelperEnvironment()); }

void AppFixture::RunHelperProgramWith(const std::map<std::string, std::string>& environment) {
  const auto& programs = fake::ProcessLog().started_programs;
  const auto& command_lines = fake::ProcessLog().started_command_lines;
  // The helper's copy of this update, as the commit started it.
  const std::string copy = programs.empty() ? Path("handover.exe") : programs.back();
  fake::HoldRunningImage("");
  fake::FakeProcessSetup setup;
  setup.module_path = copy;
  setup.command_line = command_lines.empty() ? std::string() : command_lines.back();
  setup.environment = environment;
  setup.own_pid = fake::FakeHelperPid();
  setup.shell_refusals = relaunch_refusals_;
  setup.shell_error = relaunch_error_;
  fake::FakeProcesses(setup);
  // ProcessEnded brings control back here where a real helper would have exited, so the cleanup
  // below runs either way.
  try {
    RunHandover();
  } catch (const fake::ProcessEnded&) {
  } catch (const Exception&) {
    // A helper stopped before its script was written.
  }
  // What the script does once the helper has ended; then the application
  // runs again.
  fs::remove(Path("killme.bat"));
  fs::remove(copy);
  // Taken before NextProcess installs the application's setup again, so that HelperLog() tells of
  // the helper's run.
  helper_log_ = fake::ProcessLog();
  helper_environment_ = fake::ProcessEnvironment();
  NextProcess();
}

std::string Describe(const Tree& tree) {
  std::string text;
  for (const auto& [name, content] : tree) text += "  " + name + " = " + content + "\n";
  return text;
}

fake::FaultPlan Always(fake::CallKinds kinds, const AppFixture& f, const std::string& relative,
                       int error) {
  fake::FaultPlan plan;
  plan.kinds = kinds;
  // Failing starts at the first matching call and goes on for LONG_MAX calls, in effect without
  // end; calls on other paths are left alone.
  plan.k = 1;
  plan.count = LONG_MAX;
  plan.error = error;
  plan.path = f.Path(relative);
  return plan;
}

}  // namespace handover::testutil

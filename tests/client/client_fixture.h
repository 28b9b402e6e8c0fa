// An application directory with an old version, a download folder with a
// new one, and the test backend standing in for the helper's process.
#ifndef HANDOVER_TESTS_CLIENT_CLIENT_FIXTURE_H_
#define HANDOVER_TESTS_CLIENT_CLIENT_FIXTURE_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "handover/client.h"
#include "os/os.h"
#include "os/test/fake_processes.h"
#include "os/test/fault_injection.h"
#include "support/temp_dir.h"

namespace handover::testutil {

// Relative name ("/" between names) -> content, or "<dir>".
using Tree = std::map<std::string, std::string>;

class AppFixture {
 public:
  AppFixture();  // writes the old version and installs the test backend
  ~AppFixture();

  // The application's directory, with a separator at the end.
  const std::string& AppDir() const { return app_dir_; }
  // A name inside the application's directory, "/" between names.
  std::string Path(const std::string& relative) const;
  std::string DownloadPath(const std::string& relative) const;
  std::string HelperSource() const { return DownloadPath("handover-new.exe"); }

  // Begins an update and stages the new version: an added file in new
  // nested directories first, then three changed files, and marks the file
  // that the new version no longer has for removal.
  handover_status Stage(handover_update** update);
  // Stage, then commit; the stand-in helper never ends this process, so a
  // commit that worked gives TIMEOUT.
  handover_status StageAndCommit();
  // What handover.exe would do with the list: the real transaction.
  void RunHelper();
  // The whole helper program, run as the commit started it: its command
  // line and the environment it was given (or `environment` instead), then
  // what its script does afterwards.
  void RunHelperProgram();
  void RunHelperProgramWith(const std::map<std::string, std::string>& environment);
  // The environment the commit gave the helper.
  std::map<std::string, std::string> HelperEnvironment() const;
  // What the stand-in process calls of the helper's run saw, and its
  // environment at its end.
  const fake::FakeProcessLog& HelperLog() const { return helper_log_; }
  const std::map<std::string, std::string>& HelperEnvironmentAtItsEnd() const {
    return helper_environment_;
  }

  // The application's next start, as another process: what was reported to
  // this one counts as reported to a process that has ended.
  void NextProcess();
  // From now on each process of the application runs the App.exe that is
  // there when it starts, which Windows lets rename but not delete while it
  // runs (fake::HoldRunningImage); the helper runs once it has ended.
  void RunItsExecutable();
  // The stand-in processes as this process sees them: the helper running
  // or not.
  void HelperRuns(bool runs);
  // From now on the application's processes run this file (not exists:
  // not known, as at first).
  void RunsExecutable(const FileIdentity& file);
  // The helper's starts of the application again are refused this many
  // times (-1: every time) with this error.
  void RefuseRelaunch(int times, int error);
  // Finishes, and confirms what was reported.
  handover_status FinishAndConfirm(handover_outcome* outcome);

  Tree Snapshot() const { return SnapshotTree(app_.path()); }
  // The application's own files: without the library's bookkeeping (the
  // journal, the directory's lock) of an update still open.
  Tree UserFiles() const;
  static Tree OldTree();
  static Tree NewTree();

 private:
  ScopedTempDir app_;
  ScopedTempDir downloads_;
  std::string app_dir_;
  std::int32_t pid_ = 4242;
  FileIdentity running_;
  int relaunch_refusals_ = 0;
  int relaunch_error_ = 0;
  bool runs_its_executable_ = false;
  fake::FakeProcessLog helper_log_;
  std::map<std::string, std::string> helper_environment_;
};

std::string Describe(const Tree& tree);

// The error of a file held open by another program: a sharing violation on
// Windows, access denied on POSIX.
inline int HeldFileError() { return IsFileLockError(32) ? 32 : 13; }

// Fails every call of `kinds` on the application's `relative` from the
// first on, with `error`.
fake::FaultPlan Always(fake::CallKinds kinds, const AppFixture& f, const std::string& relative,
                       int error);

}  // namespace handover::testutil

#endif  // HANDOVER_TESTS_CLIENT_CLIENT_FIXTURE_H_

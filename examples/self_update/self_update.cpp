// An application that updates itself with the handover client library.
//
//   self_update                        reports what became of the last update
//   self_update update NEW_DIR HELPER  stages every file below NEW_DIR over
//                                      the file of the same name beside this
//                                      program and hands over to HELPER
//                                      (handover.exe)
//
// Either way it first finishes the last update, as every application that
// uses the library does at start-up, appends the outcome to "outcome.log"
// beside itself, and confirms it.
//
// Every path is a std::filesystem::path, so the program works in a folder
// of any name: on Windows its arguments are read as UTF-16 (wmain), and the
// paths reach the library as they are, through its wide functions.
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "handover/client.hpp"

namespace {

namespace fs = std::filesystem;

void Log(const fs::path& dir, const std::string& line) {
  std::ofstream file(dir / "outcome.log", std::ios::app | std::ios::binary);
  file << line << "\n";
}

// For the log only: a name that has no UTF-8 form is shown as "?".
std::string Utf8Of(const fs::path& path) {
  try {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  } catch (const std::exception&) {
    return "?";
  }
}

int Update(const fs::path& app_dir, const fs::path& exe_name, const fs::path& new_dir,
           const fs::path& helper) {
  handover::client::Update update = handover::client::Update::Begin(app_dir);
  if (!update) {
    Log(app_dir, "begin " + handover::client::StatusText(update.Status()));
    return 1;
  }
  std::error_code error;
  for (fs::recursive_directory_iterator it(new_dir, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    const fs::path relative = fs::relative(it->path(), new_dir);
    const fs::path target = (app_dir / relative).make_preferred();
    const handover_status staged = update.StageFile(target, it->path());
    if (staged != HANDOVER_OK) {
      Log(app_dir, "stage " + Utf8Of(relative) + " " + handover::client::StatusText(staged));
      return 1;  // the update's destructor takes the staging out again
    }
  }
  // Returns only when the hand-over failed; on success the helper ends
  // this process and starts the new version.
  const handover_status status = update.Commit(helper, exe_name, 30000);
  Log(app_dir, "commit " + handover::client::StatusText(status));
  return 1;
}

int Run(const std::vector<fs::path>& args) {
  const fs::path app_dir = handover::client::ExecutableDirectoryPath();
  if (app_dir.empty()) return 2;
  const handover::client::FinishResult finished = handover::client::Finish(app_dir);
  // Acted on (logged, just below): the outcome is not reported again.
  if (finished.status == HANDOVER_OK && finished.outcome != HANDOVER_NOTHING_PENDING) {
    handover::client::Confirm(app_dir);
  }
  Log(app_dir, "finish " + handover::client::StatusText(finished.status) + " " +
                   handover::client::OutcomeText(finished.outcome));
  if (args.size() == 4 && args[1] == "update") {
    // Started again under the name it has in its directory.
    return Update(app_dir, args[0].filename(), args[2], args[3]);
  }
  return finished.status == HANDOVER_OK ? 0 : 1;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return Run(std::vector<fs::path>(argv, argv + argc)); }
#else
int main(int argc, char** argv) { return Run(std::vector<fs::path>(argv, argv + argc)); }
#endif

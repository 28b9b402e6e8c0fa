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
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "handover/client.hpp"

namespace {

namespace fs = std::filesystem;

// The library speaks UTF-8; std::filesystem says which encoding it means.
fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}
std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void Log(const std::string& dir, const std::string& line) {
  if (std::FILE* file = std::fopen((dir + "outcome.log").c_str(), "ab")) {
    std::fputs((line + "\n").c_str(), file);
    std::fclose(file);
  }
}

int Update(const std::string& app_dir, const std::string& exe_name, const std::string& new_dir,
           const std::string& helper) {
  handover::client::Update update = handover::client::Update::Begin(app_dir);
  if (!update) {
    Log(app_dir, "begin " + handover::client::StatusText(update.Status()));
    return 1;
  }
  std::error_code error;
  for (fs::recursive_directory_iterator it(PathOf(new_dir), error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    const fs::path relative = fs::relative(it->path(), PathOf(new_dir));
    const std::string target = Utf8Of((PathOf(app_dir) / relative).make_preferred());
    const handover_status staged = update.StageFile(target, Utf8Of(it->path()));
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

}  // namespace

int main(int argc, char** argv) {
  const std::string app_dir = handover::client::ExecutableDirectory();
  if (app_dir.empty()) return 2;
  const handover::client::FinishResult finished = handover::client::Finish(app_dir);
  Log(app_dir, "finish " + handover::client::StatusText(finished.status) + " " +
                   handover::client::OutcomeText(finished.outcome));
  // Acted on (logged): the outcome is not reported again.
  if (finished.status == HANDOVER_OK && finished.outcome != HANDOVER_NOTHING_PENDING) {
    handover::client::Confirm(app_dir);
  }
  if (argc == 4 && std::string(argv[1]) == "update") {
    // Started again under the name it has in its directory.
    const std::string exe_name = Utf8Of(PathOf(argv[0]).filename());
    return Update(app_dir, exe_name, argv[2], argv[3]);
  }
  return finished.status == HANDOVER_OK ? 0 : 1;
}

// An application for the held-files test (held_files_e2e.py): it updates
// itself through the client library and writes what it learns into
// "report.log" beside itself.
//
//   held_files_app                       finishes the last update
//   held_files_app update NEW_DIR HELPER STAGED_MARK GO_MARK
//                                        finishes, stages every file below
//                                        NEW_DIR (by sorted name) over the
//                                        file of that name here, writes
//                                        STAGED_MARK, waits for GO_MARK and
//                                        hands over to HELPER
//
// Each start writes "start"; each finish writes "finish <status> <outcome>
// <step> <system error> <target>" and confirms the outcome; every line of
// the library's log is written as "log <line>".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "handover/client.h"

namespace {

namespace fs = std::filesystem;

fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}
std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path g_report;

void Write(const std::string& line) {
  if (std::FILE* file = std::fopen(g_report.string().c_str(), "ab")) {
    std::fputs((line + "\n").c_str(), file);
    std::fclose(file);
  }
}

void LogLine(void*, const char* line) { Write(std::string("log ") + line); }

std::string ReasonTarget() {
  size_t needed = 0;
  handover_reason_target(nullptr, 0, &needed);
  std::string target(needed, '\0');
  if (needed == 0 || handover_reason_target(&target[0], target.size(), &needed) != HANDOVER_OK) {
    return "?";
  }
  target.resize(needed - 1);
  return target;
}

int Update(const std::string& app_dir, const std::string& exe_name, char** argv) {
  const fs::path new_dir = PathOf(argv[2]);
  handover_update* update = nullptr;
  if (handover_begin(app_dir.c_str(), &update) != HANDOVER_OK) return 1;
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(new_dir, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), new_dir));
  }
  std::sort(files.begin(), files.end());
  handover_status status = HANDOVER_OK;
  for (const fs::path& relative : files) {
    const std::string target = Utf8Of((PathOf(app_dir) / relative).make_preferred());
    status = handover_stage_file(update, target.c_str(), Utf8Of(new_dir / relative).c_str());
    if (status != HANDOVER_OK) break;
  }
  if (status == HANDOVER_OK) {
    std::FILE* mark = std::fopen(argv[4], "wb");
    if (mark != nullptr) std::fclose(mark);
    for (int i = 0; i < 1200 && !fs::exists(argv[5]); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    status = handover_commit(update, argv[3], exe_name.c_str(), 60000);
  }
  Write(std::string("update ") + handover_status_text(status));
  handover_abort(update);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  char directory[4096];
  if (handover_executable_directory(directory, sizeof directory, nullptr) != HANDOVER_OK) return 2;
  const std::string app_dir = directory;
  g_report = PathOf(app_dir) / "report.log";
  handover_set_log(LogLine, nullptr);
  // Running, its executable's identity taken as the library was loaded.
  Write("start");
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  const handover_status status = handover_finish(app_dir.c_str(), &outcome);
  // Acted on (written down below) before the line appears, which the test
  // waits for.
  if (status == HANDOVER_OK && outcome != HANDOVER_NOTHING_PENDING)
    handover_confirm(app_dir.c_str());
  Write(std::string("finish ") + handover_status_text(status) + " " +
        handover_outcome_text(outcome) + " " + handover_step_text(handover_reason_step()) + " " +
        std::to_string(handover_reason_system_error()) + " " + ReasonTarget());
  if (argc == 6 && std::string(argv[1]) == "update") {
    return Update(app_dir, Utf8Of(PathOf(argv[0]).filename()), argv);
  }
  return status == HANDOVER_OK ? 0 : 1;
}

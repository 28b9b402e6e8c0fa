// An application that updates itself from signed releases, built as
// version 1 and version 2 (RELEASE_APP_VERSION), for release_e2e.py.
//
//   App                                 reports what became of the last update
//   App update FEED HELPER KEY          opens the newest release in the feed
//                                       FEED, checked with the public key KEY
//                                       (128 hex digits), stages it and hands
//                                       over to HELPER (handover.exe)
//
// Either way it first finishes the last update and confirms it. It appends
// a line for each step to "outcome.log" beside itself:
//   finish <status> <outcome> version <its own version>
//   open <status> [newer <0|1> version <v> bytes <n>]
//   copied <file>                       each file the staging copies
//   stage <status> | commit <status>
// An application would compile its key in; the test makes a key per run.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "handover/client.hpp"

#ifndef RELEASE_APP_VERSION
#error "RELEASE_APP_VERSION names the version built"
#endif

namespace {

namespace fs = std::filesystem;

void Log(const fs::path& dir, const std::string& line) {
  std::ofstream file(dir / "outcome.log", std::ios::app | std::ios::binary);
  file << line << "\n";
}

bool KeyOf(const std::string& hex, unsigned char (&key)[HANDOVER_PUBLIC_KEY_SIZE]) {
  if (hex.size() != 2 * HANDOVER_PUBLIC_KEY_SIZE) return false;
  for (std::size_t i = 0; i < HANDOVER_PUBLIC_KEY_SIZE; ++i) {
    unsigned value = 0;
    if (std::sscanf(hex.c_str() + 2 * i, "%2x", &value) != 1) return false;
    key[i] = static_cast<unsigned char>(value);
  }
  return true;
}

struct Copied {
  fs::path dir;
  std::string last;
};

int TellCopied(void* context, const char* file, handover_uint64, handover_uint64) {
  auto* copied = static_cast<Copied*>(context);
  if (copied->last != file) {
    copied->last = file;
    Log(copied->dir, std::string("copied ") + file);
  }
  return 0;
}

std::string Text(handover_status status) { return handover::client::StatusText(status); }

int Update(const fs::path& app_dir, const fs::path& exe_name, const fs::path& feed,
           const fs::path& helper, const std::string& key_hex) {
  unsigned char key[HANDOVER_PUBLIC_KEY_SIZE];
  if (!KeyOf(key_hex, key)) {
    Log(app_dir, "open bad-key");
    return 1;
  }
  const handover::client::Release release = handover::client::Release::Open(
      app_dir, feed, "com.example.release-app", "stable", RELEASE_APP_VERSION, key);
  if (!release) {
    Log(app_dir, "open " + Text(release.Status()));
    return 1;
  }
  Log(app_dir, "open " + Text(release.Status()) + " newer " + (release.IsNewer() ? "1" : "0") +
                   " version " + release.Version() + " bytes " + std::to_string(release.Bytes()));
  if (!release.IsNewer()) return 0;
  handover::client::Update update = handover::client::Update::Begin(app_dir);
  if (!update) {
    Log(app_dir, "begin " + Text(update.Status()));
    return 1;
  }
  Copied copied{app_dir, ""};
  const handover_status staged = update.StageRelease(release.get(), TellCopied, &copied);
  Log(app_dir, "stage " + Text(staged));
  if (staged != HANDOVER_OK) return 1;  // the update's destructor takes it out again
  // Returns only when the hand-over failed.
  Log(app_dir, "commit " + Text(update.Commit(helper, exe_name, 30000)));
  return 1;
}

int Run(const std::vector<fs::path>& args) {
  const fs::path app_dir = handover::client::ExecutableDirectoryPath();
  if (app_dir.empty()) return 2;
  const handover::client::FinishResult finished = handover::client::Finish(app_dir);
  if (finished.status == HANDOVER_OK && finished.outcome != HANDOVER_NOTHING_PENDING) {
    handover::client::Confirm(app_dir);
  }
  Log(app_dir, "finish " + Text(finished.status) + " " +
                   handover::client::OutcomeText(finished.outcome) + " version " +
                   RELEASE_APP_VERSION);
  if (args.size() == 5 && args[1] == "update") {
    return Update(app_dir, args[0].filename(), args[2], args[3], args[4].string());
  }
  return finished.status == HANDOVER_OK ? 0 : 1;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return Run(std::vector<fs::path>(argv, argv + argc)); }
#else
int main(int argc, char** argv) { return Run(std::vector<fs::path>(argv, argv + argc)); }
#endif

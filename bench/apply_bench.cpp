// Applying a list of N staged files on tmpfs, side by side with a floor that
// makes only the system calls the job needs: reading and deleting the list,
// per entry one existence test and two renames, then one delete per backup.
// No list structure, no sort, paths prepared beforehand.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "update/update_transaction.h"

namespace handover::bench {
namespace {

struct Update {
  std::string list_path;
  std::string list_text;
  std::vector<std::string> targets, staged, backups;
};

Update MakeUpdate(const std::string& root, std::size_t count) {
  Update update;
  update.list_path = root + "/~finished.file";
  for (const char* folder :
       {"/bin", "/Lib", "/plugins", "/Plugins", "/Plugins/Extra", "/share", "/share/Data"}) {
    mkdir((root + folder).c_str(), 0755);
  }
  update.targets = TargetPaths(root, count);
  update.list_text = ListText(update.targets);
  for (const std::string& target : update.targets) {
    update.staged.push_back(target + ".~up");
    update.backups.push_back(target + ".~bf");
    WriteFileOrDie(target, "old");
  }
  return update;
}

// Every target present, every staged file present, no backups.
void Stage(const Update& update) {
  for (const std::string& staged : update.staged) WriteFileOrDie(staged, "new");
  WriteFileOrDie(update.list_path, update.list_text);
}

void Check(const Update& update, benchmark::State& state) {
  struct stat st;
  for (std::size_t i = 0; i < update.targets.size(); i += 97) {
    if (stat(update.staged[i].c_str(), &st) == 0 || stat(update.backups[i].c_str(), &st) == 0 ||
        stat(update.targets[i].c_str(), &st) != 0) {
      state.SkipWithError("the update was not applied");
      return;
    }
  }
}

void Floor(const Update& update) {
  int fd = open(update.list_path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  fstat(fd, &st);
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  benchmark::DoNotOptimize(read(fd, bytes.data(), bytes.size()));
  close(fd);
  unlink(update.list_path.c_str());
  for (std::size_t i = 0; i < update.targets.size(); ++i) {
    if (stat(update.staged[i].c_str(), &st) != 0) continue;
    renameat2(AT_FDCWD, update.targets[i].c_str(), AT_FDCWD, update.backups[i].c_str(),
              RENAME_NOREPLACE);
    if (renameat2(AT_FDCWD, update.staged[i].c_str(), AT_FDCWD, update.targets[i].c_str(),
                  RENAME_NOREPLACE) != 0) {
      std::abort();
    }
  }
  for (const std::string& backup : update.backups) unlink(backup.c_str());
}

void BM_ApplyVsFloor(benchmark::State& state) {
  ScratchDir dir;
  const Update update = MakeUpdate(dir.path(), static_cast<std::size_t>(state.range(0)));
  double apply_cpu = 0, floor_cpu = 0;
  bool apply_first = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool apply = (turn == 0) == apply_first;
      Stage(update);
      double start = ProcessCpuSeconds();
      if (apply) {
        ApplyUpdateList(update.list_path);
      } else {
        Floor(update);
      }
      double used = ProcessCpuSeconds() - start;
      (apply ? apply_cpu : floor_cpu) += used;
      if (apply) state.SetIterationTime(used);
      Check(update, state);
    }
    apply_first = !apply_first;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["apply_ms"] = apply_cpu / n * 1e3;
  state.counters["floor_ms"] = floor_cpu / n * 1e3;
  state.counters["ratio"] = floor_cpu > 0 ? apply_cpu / floor_cpu : 0;
}

// The sizes of the plot; the table takes 1,000 and 5,000.
BENCHMARK(BM_ApplyVsFloor)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace handover::bench

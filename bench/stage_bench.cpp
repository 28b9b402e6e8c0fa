// Staging N small files through the client library, side by side with the
// floor it cannot beat: copying each file to its staged name and flushing
// it, one by one. On a real disk (flushes cost there; on tmpfs they cost
// nothing): HANDOVER_BENCH_DISK_DIR, else /var/tmp. Wall time, as a flush
// is mostly waiting.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "handover/client.h"

namespace handover::bench {
namespace {

struct Download {
  std::string app_dir;  // with a separator at the end
  std::vector<std::string> sources, targets;
};

// N files of 200 bytes in a download folder, and as many targets in the
// application's directory, half of them there already.
Download MakeDownload(const std::string& root, std::size_t count) {
  Download download;
  download.app_dir = root + "/app/";
  mkdir((root + "/app").c_str(), 0755);
  mkdir((root + "/download").c_str(), 0755);
  const std::string content(200, 'n');
  for (std::size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file_%06zu.dat", i);
    download.sources.push_back(root + "/download/" + name);
    download.targets.push_back(download.app_dir + name);
    WriteFileOrDie(download.sources.back(), content);
    if (i % 2 == 0) WriteFileOrDie(download.targets.back(), "old");
  }
  return download;
}

void CopyAndFlush(const std::string& from, const std::string& to) {
  char buffer[4096];
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) std::abort();
  for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) {
    if (write(out, buffer, static_cast<std::size_t>(n)) != n) std::abort();
  }
  if (fsync(out) != 0) std::abort();
  close(out);
  close(in);
}

void BM_StageVsCopy(benchmark::State& state) {
  DiskDir dir("handover-stage");
  const Download download = MakeDownload(dir.path(), static_cast<std::size_t>(state.range(0)));
  double stage_seconds = 0, copy_seconds = 0;
  for (auto _ : state) {
    double start = WallSeconds();
    handover_update* update = nullptr;
    if (handover_begin(download.app_dir.c_str(), &update) != HANDOVER_OK) {
      state.SkipWithError("begin failed");
      return;
    }
    for (std::size_t i = 0; i < download.targets.size(); ++i) {
      if (handover_stage_file(update, download.targets[i].c_str(), download.sources[i].c_str()) !=
          HANDOVER_OK) {
        state.SkipWithError("stage failed");
        handover_abort(update);
        return;
      }
    }
    const double staged = WallSeconds() - start;
    stage_seconds += staged;
    state.SetIterationTime(staged);
    handover_abort(update);

    start = WallSeconds();
    for (std::size_t i = 0; i < download.targets.size(); ++i) {
      CopyAndFlush(download.sources[i], download.targets[i] + ".~up");
    }
    copy_seconds += WallSeconds() - start;
    for (const std::string& target : download.targets) unlink((target + ".~up").c_str());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["stage_ms"] = stage_seconds / n * 1e3;
  state.counters["copy_ms"] = copy_seconds / n * 1e3;
  state.counters["ratio"] = copy_seconds > 0 ? stage_seconds / copy_seconds : 0;
}

BENCHMARK(BM_StageVsCopy)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace handover::bench

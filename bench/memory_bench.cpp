// Peak memory of applying a 100 MB list, measured in a child process so
// that nothing of the benchmark itself counts.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>

#include "bench_util.h"

namespace handover::bench {
namespace {

constexpr std::size_t kListBytes = 100'000'000;

void BM_PeakMemory(benchmark::State& state) {
  ScratchDir dir;
  // Targets in a directory that does not exist: every existence test fails
  // at once, so the run is the list's own work.
  std::string text;
  for (std::size_t chunk = 0; text.size() < kListBytes; ++chunk) {
    std::string part =
        ListText(TargetPaths(dir.path() + "/absent/" + std::to_string(chunk), 100000));
    text.append(part, 0, std::min(part.size(), kListBytes - text.size()));
  }
  const std::string list = dir.path() + "/~finished.file";
  WriteFileOrDie(list, text);
  text = std::string();
  long before = 0, peak = 0;
  for (auto _ : state) {
    std::string output = OutputOf(HANDOVER_PEAK_MEMORY_PROGRAM, {list});
    if (std::sscanf(output.c_str(), "%ld %ld", &before, &peak) != 2) {
      state.SkipWithError("the probe failed");
      return;
    }
  }
  const double mib = 1024.0 * 1024.0;
  state.counters["list_MiB"] = static_cast<double>(kListBytes) / mib;
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["growth_MiB"] = static_cast<double>(peak - before) / 1024.0;
  state.counters["limit_MiB"] = 2.0 * static_cast<double>(kListBytes) / mib + 1.0;
}

BENCHMARK(BM_PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace handover::bench

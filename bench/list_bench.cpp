// Loading and splitting lists of growing length, and sorting them.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench_util.h"
#include "rtl/tstringlist.h"

namespace handover::bench {
namespace {

// One list file per length, written once for the whole run.
const std::string& ListFileOf(std::size_t lines) {
  // Being static, the directory outlives the individual benchmarks and is removed at normal
  // program exit.
  static ScratchDir dir;
  static std::map<std::size_t, std::string> files;
  auto found = files.find(lines);
  if (found != files.end()) return found->second;
  std::string path = dir.path() + "/list-" + std::to_string(lines);
  // The targets are only text in the list; no such files are created.
  WriteFileOrDie(path, ListText(TargetPaths("C:/Program Files/Vendor/App", lines)));
  // References into a map stay valid when more lengths are added, so callers may keep the result.
  return files.emplace(lines, path).first->second;
}

void BM_Load(benchmark::State& state) {
  // The file is prepared before the loop, so writing it is not timed.
  const std::string& path = ListFileOf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    TStringList list;
    list.LoadFromFile(path);
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LoadSort(benchmark::State& state) {
  const std::string& path = ListFileOf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    TStringList list;
    list.LoadFromFile(path);
    // The sort is timed together with the load, on a freshly loaded list each time; otherwise
    // later iterations would sort lines already in order.
    list.Sort();
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Load)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSort)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace handover::bench

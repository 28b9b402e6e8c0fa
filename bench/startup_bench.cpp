// Start to exit of handover in rollback-only mode with no list, against a C
// program that makes the same two process starts (the shell's opener and
// the detached script child) and nothing else, started the same way.
// handover removes its own executable, so each run gets a fresh copy in a
// fresh directory; both programs are copied alike. PATH names an empty
// directory so that the hand-over to the shell finds no opener.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "bench_util.h"

namespace handover::bench {
namespace {

std::vector<std::string> ChildEnvironment(const ScratchDir& dir) {
  std::string no_programs = dir.path() + "/no-programs";
  mkdir(no_programs.c_str(), 0755);
  std::vector<std::string> environment = {"PATH=" + no_programs};
  for (const char* name : {"LANG", "LC_ALL", "LC_COLLATE", "LC_CTYPE"}) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

ChildRun RunCopy(const std::string& program, const ScratchDir& dir, int run,
                 const std::vector<std::string>& environment) {
  std::string run_dir = dir.path() + "/run-" + std::to_string(run);
  mkdir(run_dir.c_str(), 0755);
  std::string copy = run_dir + "/" + std::filesystem::path(program).filename().string();
  std::filesystem::copy_file(program, copy);
  return RunChild(copy, environment);
}

void BM_StartToExit(benchmark::State& state) {
  ScratchDir dir;
  const std::vector<std::string> environment = ChildEnvironment(dir);
  double handover_wall = 0, floor_wall = 0, handover_cpu = 0, floor_cpu = 0;
  int run = 0;
  for (auto _ : state) {
    // Alternating which goes first.
    const bool handover_first = run % 4 == 0;
    ChildRun first = RunCopy(handover_first ? HANDOVER_PROGRAM : HANDOVER_TWO_STARTS_PROGRAM, dir,
                             run++, environment);
    ChildRun second = RunCopy(handover_first ? HANDOVER_TWO_STARTS_PROGRAM : HANDOVER_PROGRAM, dir,
                              run++, environment);
    const ChildRun& handover = handover_first ? first : second;
    const ChildRun& floor = handover_first ? second : first;
    if (handover.status != 0 || floor.status != 0) {
      state.SkipWithError("a program did not exit with 0");
      break;
    }
    handover_wall += handover.wall_seconds;
    floor_wall += floor.wall_seconds;
    handover_cpu += handover.cpu_seconds;
    floor_cpu += floor.cpu_seconds;
    state.SetIterationTime(handover.wall_seconds);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["handover_us"] = handover_wall / n * 1e6;
  state.counters["floor_us"] = floor_wall / n * 1e6;
  state.counters["ratio"] = floor_wall > 0 ? handover_wall / floor_wall : 0;
  state.counters["handover_cpu_us"] = handover_cpu / n * 1e6;
  state.counters["floor_cpu_us"] = floor_cpu / n * 1e6;
}

BENCHMARK(BM_StartToExit)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace handover::bench

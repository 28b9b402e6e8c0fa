// What the library's flushes cost: the helper's apply of N staged files and
// the finishing after it (which flushes the folders the helper changed
// before it records the outcome, and again after its repairs), on a real
// disk, with the flushes and with the test backend skipping them, in
// turns (the medians). The staging before them is not timed, and the disk is synced
// after it, so that both start from a clean cache. Wall time: a flush is
// mostly waiting.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_util.h"
#include "handover/client.h"
#include "os/test/fake_processes.h"
#include "os/test/fault_injection.h"
#include "os/test/power_trace.h"
#include "update/update_transaction.h"

namespace handover::bench {
namespace {

// An application of N files in its folders, staged and committed, the
// helper's start a stand-in; false when a call failed.
bool StageAndCommit(const std::string& root, std::size_t count, benchmark::State& state) {
  const std::string app = root + "/";
  for (const char* folder :
       {"/bin", "/Lib", "/plugins", "/Plugins", "/Plugins/Extra", "/share", "/share/Data"}) {
    mkdir((root + folder).c_str(), 0755);
  }
  const std::vector<std::string> targets = TargetPaths(root, count);
  for (const std::string& target : targets) WriteFileOrDie(target, "old");
  WriteFileOrDie(root + "/App.exe", "app");
  WriteFileOrDie(root + "/helper.exe", "helper");
  fake::InstallTestBackend();
  fake::SkipDiskFlushes(true);
  fake::FakeProcessSetup setup;
  setup.module_path = root + "/App.exe";
  setup.command_line = "\"" + setup.module_path + "\"";
  fake::FakeProcesses(setup);
  handover_update* update = nullptr;
  bool ok = handover_begin(app.c_str(), &update) == HANDOVER_OK;
  for (std::size_t i = 0; ok && i < targets.size(); ++i) {
    ok = handover_stage_bytes(update, targets[i].c_str(), "new", 3) == HANDOVER_OK;
  }
  ok = ok && handover_commit(update, (root + "/helper.exe").c_str(), "App.exe", 0) ==
                 HANDOVER_ERROR_TIMEOUT;
  handover_abort(update);
  if (!ok) state.SkipWithError("staging failed");
  sync();
  return ok;
}

struct Timed {
  double seconds = 0;
  int directory_flushes = 0;
  int file_flushes = 0;  // the journal's appends that flush included
};

// The helper's apply, then the application's next start: finish and
// confirm. Its wall time, and the flushes it made.
Timed ApplyAndFinish(const std::string& root, bool flushes, benchmark::State& state) {
  fake::SkipDiskFlushes(!flushes);
  const std::size_t first_call = fake::RecordedCalls().size();
  const double start = WallSeconds();
  ApplyUpdateList(root + "/~finished.file");
  fake::FakeProcessSetup setup;
  setup.module_path = root + "/App.exe";
  setup.command_line = "\"" + setup.module_path + "\"";
  setup.own_pid = 4243;
  fake::FakeProcesses(setup);
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  const bool done = handover_finish((root + "/").c_str(), &outcome) == HANDOVER_OK &&
                    outcome == HANDOVER_APPLIED &&
                    handover_confirm((root + "/").c_str()) == HANDOVER_OK;
  Timed timed;
  timed.seconds = WallSeconds() - start;
  if (!done) state.SkipWithError("the update was not applied");
  const std::vector<fake::CallRecord>& calls = fake::RecordedCalls();
  for (std::size_t i = first_call; i < calls.size(); ++i) {
    if (calls[i].kind == fake::kFlushDirectory) ++timed.directory_flushes;
    if (calls[i].kind == fake::kFlushFile ||
        (calls[i].kind == fake::kAppendToFile && calls[i].path2 == "flush")) {
      ++timed.file_flushes;
    }
  }
  fake::UninstallTestBackend();
  return timed;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The medians: the disk is shared, and a run meets other writers now and
// then.
void BM_FinishFlushes(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  std::vector<double> with, without;
  Timed last;
  for (auto _ : state) {
    for (bool flushes : {true, false}) {
      DiskDir dir("handover-flush");
      if (!StageAndCommit(dir.path(), count, state)) return;
      const Timed timed = ApplyAndFinish(dir.path(), flushes, state);
      (flushes ? with : without).push_back(timed.seconds);
      if (flushes) {
        last = timed;
        state.SetIterationTime(timed.seconds);
      }
    }
  }
  state.counters["with_ms"] = Median(with) * 1e3;
  state.counters["without_ms"] = Median(without) * 1e3;
  state.counters["ratio"] = Median(without) > 0 ? Median(with) / Median(without) : 0;
  state.counters["dir_flushes"] = last.directory_flushes;
  state.counters["file_flushes"] = last.file_flushes;
}

BENCHMARK(BM_FinishFlushes)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinishFlushes)
    ->Arg(5000)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace handover::bench

// Runs every benchmark, then prints one table of the figures against the
// goals, ready to paste into docs/performance.md.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "os/os.h"

namespace handover::bench {
namespace {

// Prints the usual console output and also keeps the finished runs by name, so that the summary
// can look figures up once the benchmarks are over. A lookup that finds nothing gives NAN instead
// of failing, which lets the table be printed when a filter left some benchmarks out.
class Collector : public benchmark::ConsoleReporter {
 public:
  Collector() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Aggregates such as mean and median are left out, and so are runs that ended in an error. A
      // repeated name overwrites the earlier entry, so of several repetitions the last one stays.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) runs_[run.run_name.str()] = run;
    }
  }
  // The library appends settings to a run's name, so "BM_ApplyVsFloor/1000" has to find
  // "BM_ApplyVsFloor/1000/iterations:30/manual_time". Asking for a slash after the name keeps it
  // from matching "BM_ApplyVsFloor/10000". The pointer refers into runs_.
  const Run* Find(const std::string& name) const {
    for (const auto& [key, run] : runs_) {
      if (key == name || key.rfind(name + "/", 0) == 0) return &run;
    }
    return nullptr;
  }
  // The time of one iteration comes in the run's own unit, and the multipliers are units per
  // second: 2,000,000 ns become 2,000,000 * 1e3 / 1e9 = 2 ms.
  double Ms(const std::string& name) const {
    const Run* run = Find(name);
    return run ? run->GetAdjustedCPUTime() *
                     benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                     benchmark::GetTimeUnitMultiplier(run->time_unit)
               : NAN;
  }
  // NAN stands both for an absent run and for a counter the run did not set; it passes through
  // later arithmetic and prints as nan.
  double Counter(const std::string& name, const std::string& counter) const {
    const Run* run = Find(name);
    if (run == nullptr) return NAN;
    auto found = run->counters.find(counter);
    return found == run->counters.end() ? NAN : static_cast<double>(found->second);
  }

 private:
  std::map<std::string, Run> runs_;
};

// Comparisons with NAN are false, so a goal whose figure is missing shows as not met.
const char* Verdict(bool met) { return met ? "met" : "**not met**"; }

// Emits one Markdown row of four cells, as many as the header in PrintSummary has; an empty string
// leaves its cell blank.
void Row(const std::string& what, const std::string& figure, const std::string& goal,
         const std::string& verdict) {
  std::printf("| %s | %s | %s | %s |\n", what.c_str(), figure.c_str(), goal.c_str(),
              verdict.c_str());
}

// The values are passed as double, so a format may use only floating-point conversions such as
// %.0f, even for counts. snprintf ignores values the format does not use and cuts the text at 255
// characters.
std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// Size and imported DLLs of the Windows executable, when it has been built.
void ExecutableRows() {
  const char* exe = std::getenv("HANDOVER_EXE");
  std::string path = exe != nullptr ? exe : HANDOVER_DEFAULT_EXE;
  struct stat st;
  // The row appears even without the executable, with the path that was tried and "-" as verdict,
  // so an absent build does not count as a missed goal.
  if (stat(path.c_str(), &st) != 0) {
    Row("handover.exe size", "not built (" + path + ")", "<= 200 KiB", "-");
    return;
  }
  const double kib = static_cast<double>(st.st_size) / 1024.0;
  // The limit is 204,800 bytes: a file of exactly that size meets the goal and one byte more does
  // not, though both print as 200.0 KiB.
  Row("handover.exe size", Format("%.0f bytes (%.1f KiB)", static_cast<double>(st.st_size), kib),
      "<= 200 KiB", Verdict(st.st_size <= 200 * 1024));
  std::string command = "x86_64-w64-mingw32-objdump -p '" + path + "' 2>/dev/null";
  std::string imports;
  bool only_system = true;
  // popen starts a shell, which runs even when objdump is not installed. In that case no line
  // arrives and imports stays empty; the row below tests for that, since only_system would still
  // be true.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      std::string text = line;
      std::size_t at = text.find("DLL Name: ");
      if (at == std::string::npos) continue;
      // 10 is the length of "DLL Name: ". fgets leaves the line end on the name, so it is stripped
      // next.
      std::string name = text.substr(at + 10);
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
      // The known names are in lower case, while an import may be spelled KERNEL32.dll. Only this
      // copy is lowered; the table shows the spelling found in the executable.
      std::string lower;
      for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      static const char* const kSystem[] = {"kernel32.dll", "user32.dll",   "shell32.dll",
                                            "msvcrt.dll",   "advapi32.dll", "ntdll.dll"};
      bool system = false;
      for (const char* known : kSystem) system = system || lower == known;
      // One DLL outside the list makes this false for good, whatever follows.
      only_system = only_system && system;
      imports += (imports.empty() ? "" : ", ") + name;
    }
    pclose(pipe);
  }
  Row("handover.exe imports", imports.empty() ? "(objdump not found)" : imports,
      "system DLLs only, static", imports.empty() ? "-" : Verdict(only_system));
}

// The Windows build's apply under Wine, from the lines "N apply_ms
// floor_ms" that handover_win_apply_bench wrote (bench/run.sh runs it).
void WineApplyRows() {
  const char* path = std::getenv("HANDOVER_WINE_APPLY_DATA");
  FILE* in = path != nullptr ? std::fopen(path, "r") : nullptr;
  if (in == nullptr) {
    Row("apply under Wine, N = 5000", "not measured (no Wine or no Windows build)",
        "<= 1.25 x floor", "-");
    return;
  }
  int n = 0;
  double apply = 0, floor = 0;
  // Reading stops at the end of the file or at the first line that does not give three numbers, so
  // nothing after a malformed line is reported.
  while (std::fscanf(in, "%d %lf %lf", &n, &apply, &floor) == 3) {
    if (n != 1000 && n != 5000) continue;
    const double ratio = floor > 0 ? apply / floor : 0;
    // Both sizes get a row, but only 5000 has a goal: 12.0 ms against a floor of 10.0 ms is 1.20 x
    // and meets it.
    Row("apply under Wine, N = " + std::to_string(n) + ", wall",
        Format("%.1f ms vs floor %.1f ms: %.2f x", apply, floor, ratio),
        n == 5000 ? "<= 1.25 x floor" : "", n == 5000 ? Verdict(ratio <= 1.25) : "");
  }
  std::fclose(in);
}

// Releases from the local nginx: what nginx logged, and the share of the
// simulated installations that a rollout reached.
void NetRows(const Collector& c) {
  const double requests = c.Counter("BM_UnchangedCheck", "requests");
  const double not_modified = c.Counter("BM_UnchangedCheck", "answered_304");
  const double in = c.Counter("BM_UnchangedCheck", "request_bytes");
  const double out = c.Counter("BM_UnchangedCheck", "response_bytes");
  // Format takes three values at most, so the cell is joined from two calls. The verdict uses the
  // unrounded counters: 1.001 requests print as 1.00 and still miss the goal. The 1024 bytes cover
  // request and response together.
  Row("check, nothing changed (1000-file release)",
      Format("%.2f requests (%.2f answered 304), %.0f bytes", requests, not_modified, in + out) +
          Format(" (request %.0f + response %.0f), %.1f ms", in, out, c.Ms("BM_UnchangedCheck")),
      "1 request, < 1 KB", Verdict(requests == 1 && not_modified == 1 && in + out < 1024));
  const std::string update = "BM_ReleaseOf1000Files";
  // The counts are there for the reader; the verdict rests on the only_changed counter alone.
  Row("update, 1000 files of which 10 changed",
      Format("%.0f requests: %.0f manifest + signature, ", c.Counter(update, "requests"),
             c.Counter(update, "manifest_requests")) +
          Format("%.0f objects, %.0f others; ", c.Counter(update, "object_requests"),
                 c.Counter(update, "other_requests")) +
          Format("%.2f MiB for %.0f MiB changed", c.Counter(update, "MiB"),
                 c.Counter(update, "changed_MiB")),
      "only the 10 changed fetched", Verdict(c.Counter(update, "only_changed") == 1));
  const double ratio = c.Counter("BM_StageVsCurl", "ratio");
  Row(Format("stage the 10 changed files (%.0f MiB) vs curl, wall",
             c.Counter("BM_StageVsCurl", "MiB")),
      Format("%.0f ms vs curl %.0f ms: %.2f x", c.Counter("BM_StageVsCurl", "stage_ms"),
             c.Counter("BM_StageVsCurl", "curl_ms"), ratio),
      "<= 1.2 x", Verdict(ratio <= 1.2));
  // The pass name is the prefix of its counters, as in first_percent, first_share and first_kept.
  for (const char* pass : {"first", "grown"}) {
    const double percent = c.Counter("BM_Rollout", std::string(pass) + "_percent");
    const double share = c.Counter("BM_Rollout", std::string(pass) + "_share");
    const bool kept = c.Counter("BM_Rollout", std::string(pass) + "_kept") == 1;
    // For a rollout of 10 percent a share from 8 to 12 is accepted, but only when the pass's kept
    // counter is 1 as well.
    Row(Format("rollout %.0f %%, 10000 installations", percent) +
            (std::string(pass) == "grown" ? " (the same release, grown)" : ""),
        Format("%.2f %% reached", share) + (kept ? "" : ", some reached before no more"),
        "within 2 points, those reached before kept",
        Verdict(std::fabs(share - percent) <= 2 && kept));
  }
  std::string figure;
  // The first of each pair is the counter prefix, the second the label shown, so "grown" appears
  // as "manifest changed". The three results share one cell, separated by commas.
  for (const auto& [pass, what] :
       {std::pair{"first", "first"}, std::pair{"grown", "manifest changed"},
        std::pair{"unchanged", "unchanged"}}) {
    figure += (figure.empty() ? "" : ", ") + std::string(what) +
              Format(" %.2f (%.0f bytes, %.2f ms)",
                     c.Counter("BM_Rollout", std::string(pass) + "_requests"),
                     c.Counter("BM_Rollout", std::string(pass) + "_bytes"),
                     c.Counter("BM_Rollout", std::string(pass) + "_check_ms"));
  }
  Row("requests per check, 10000 installations", figure, "1 when unchanged",
      Verdict(c.Counter("BM_Rollout", "unchanged_requests") == 1));
}

// Call this after the benchmarks have run, as it only reads what the collector kept. Names and
// sizes must match the registered benchmarks, or the figures print as nan. The growth rows divide
// the times of two sizes, so the speed of the machine largely drops out.
void PrintSummary(const Collector& c) {
  std::printf(
      "\nCPU time (user + system) throughout, except start to exit and staging (wall time).\n\n");
  std::printf("| Measure | This machine | Goal | |\n|---|---|---|---|\n");
  for (const char* size : {"1000", "100000", "1000000"}) {
    Row(std::string("load + split, ") + size + " lines",
        Format("%.3f ms", c.Ms(std::string("BM_Load/") + size)), "", "");
    Row(std::string("load + sort, ") + size + " lines",
        Format("%.3f ms", c.Ms(std::string("BM_LoadSort/") + size)), "", "");
  }
  const double load_growth = c.Ms("BM_Load/1000000") / c.Ms("BM_Load/100000");
  const double sort_growth = c.Ms("BM_LoadSort/1000000") / c.Ms("BM_LoadSort/100000");
  // Ten times the lines: 10x when linear, about 12x with n log n, 100x when
  // quadratic. Half as much again as n log n is allowed for cache effects.
  const double n_log_n = 10.0 * std::log(1e6) / std::log(1e5);
  // With 20 ms for 100k lines and 210 ms for 1M lines the growth is 10.5 x, which is met; 320 ms
  // would be 16 x and not met.
  Row("load, 1M / 100k lines", Format("%.1f x", load_growth), "linear: about 10 x, <= 15 x",
      Verdict(load_growth <= 15.0));
  // From 1k to 100k lines n log n gives 100 * 5 / 3, about 167 x. This row is for information and
  // has no verdict.
  const double keyed_growth = c.Ms("BM_LoadSort/100000") / c.Ms("BM_LoadSort/1000");
  Row("load + sort, 100k / 1k lines (both sorted by keys)", Format("%.0f x", keyed_growth),
      Format("n log n: about %.0f x", 100.0 * std::log(1e5) / std::log(1e3)), "");
  // n_log_n is 10 * 6 / 5 = 12, so the limit comes to 18 x.
  Row("load + sort, 1M / 100k lines", Format("%.1f x", sort_growth),
      Format("n log n: about %.0f x, <= %.0f x", n_log_n, 1.5 * n_log_n),
      Verdict(sort_growth <= 1.5 * n_log_n));
  for (const char* n : {"1000", "5000"}) {
    std::string name = std::string("BM_ApplyVsFloor/") + n;
    double ratio = c.Counter(name, "ratio");
    Row(std::string("apply, N = ") + n + ", CPU (user + sys)",
        Format("%.2f ms vs floor %.2f ms: %.2f x", c.Counter(name, "apply_ms"),
               c.Counter(name, "floor_ms"), ratio),
        std::string(n) == "5000" ? "<= 1.25 x floor" : "",
        std::string(n) == "5000" ? Verdict(ratio <= 1.25) : "");
  }
  for (const char* n : {"1000", "10000"}) {
    const std::string name = std::string("BM_StageVsCopy/") + n;
    const double ratio = c.Counter(name, "ratio");
    const bool last = std::string(n) == "10000";
    Row(std::string("stage, ") + n + " small files, wall",
        Format("%.0f ms vs copy + flush %.0f ms: %.2f x", c.Counter(name, "stage_ms"),
               c.Counter(name, "copy_ms"), ratio),
        last ? "<= 2 x copy + flush" : "", last ? Verdict(ratio <= 2.0) : "");
  }
  // Ten times the files may take twelve times as long: 100 ms for 1000 files allow 1200 ms for
  // 10000.
  const double stage_growth =
      c.Counter("BM_StageVsCopy/10000", "stage_ms") / c.Counter("BM_StageVsCopy/1000", "stage_ms");
  Row("stage, 10000 / 1000 files", Format("%.1f x", stage_growth), "linear: <= 12 x",
      Verdict(stage_growth <= 12.0));
  for (const char* n : {"100", "1000", "5000"}) {
    const std::string name = std::string("BM_FinishFlushes/") + n;
    const double ratio = c.Counter(name, "ratio");
    const bool last = std::string(n) == "5000";
    Row(std::string("apply + finish on disk, N = ") + n + ", wall",
        Format("%.0f ms with the flushes vs %.0f ms without: %.2f x", c.Counter(name, "with_ms"),
               c.Counter(name, "without_ms"), ratio),
        last ? "<= 1.25 x without" : "", last ? Verdict(ratio <= 1.25) : "");
  }
  WineApplyRows();
  NetRows(c);
  double peak = c.Counter("BM_PeakMemory", "peak_MiB");
  double growth = c.Counter("BM_PeakMemory", "growth_MiB");
  double limit = c.Counter("BM_PeakMemory", "limit_MiB");
  // The benchmark supplies the limit: 2 * 100,000,000 / 1,048,576 + 1, about 191.7 MiB. It is held
  // against the whole peak, not against the growth.
  Row("peak memory, apply of a 100 MB list",
      Format("%.1f MiB (%.1f MiB over the process's start)", peak, growth),
      Format("<= 2 x size + 1 MiB = %.1f MiB", limit), Verdict(peak <= limit));
  double ratio = c.Counter("BM_StartToExit", "ratio");
  Row("start to exit, rollback-only, no list",
      Format("%.0f us vs %.0f us for the same two process starts in C: %.2f x",
             c.Counter("BM_StartToExit", "handover_us"), c.Counter("BM_StartToExit", "floor_us"),
             ratio),
      "<= 1.2 x", Verdict(ratio <= 1.2));
  ExecutableRows();
}

// The apply's cost for every size measured, "N apply_ms floor_ms" a line,
// for the plot that bench/run.sh draws.
void WritePlotData(const Collector& c) {
  // Without the variable no plot data are wanted, and a file that cannot be opened is passed over
  // silently; neither changes the exit status.
  const char* path = std::getenv("HANDOVER_PLOT_DATA");
  if (path == nullptr) return;
  FILE* out = std::fopen(path, "w");
  if (out == nullptr) return;
  // These sizes have to be registered for BM_ApplyVsFloor in order to appear in the file.
  for (int n : {500, 1000, 2000, 5000, 10000, 20000}) {
    const std::string name = "BM_ApplyVsFloor/" + std::to_string(n);
    const double apply = c.Counter(name, "apply_ms");
    // A size that was filtered out or failed gives NAN and gets no line.
    if (!std::isnan(apply))
      std::fprintf(out, "%d %.3f %.3f\n", n, apply, c.Counter(name, "floor_ms"));
  }
  std::fclose(out);
}

}  // namespace
}  // namespace handover::bench

int main(int argc, char** argv) {
  // The locale from the environment, as the program takes it.
  handover::InitializeRuntime();
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv, so anything left is unknown and ends the
  // program before a measurement starts.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  handover::bench::Collector collector;
  // The collector is filled during this call, so the summary and the plot data have to come after
  // it.
  benchmark::RunSpecifiedBenchmarks(&collector);
  handover::bench::PrintSummary(collector);
  handover::bench::WritePlotData(collector);
  benchmark::Shutdown();
  // Missed goals show in the table only; the exit status is still 0.
  return 0;
}

#!/usr/bin/env bash
# Builds handover for Linux (plain and with sanitizers) and for Windows (with
# MinGW-w64's GCC and with clang), and runs every test. Works on a fresh
# Debian 12 machine as root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

# As many builds and tests at once as this machine has cores (nproc counts
# those this process may use, so `taskset -c 0,1` makes it two): every
# ctest below takes its parallel level from here.
jobs=$(nproc)
export CTEST_PARALLEL_LEVEL=$jobs
# build PRESET [COMMAND...]: COMMAND (nice, say) runs the build.
build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  "$@" cmake --build --preset "$preset" -j "$jobs"
}

# The test runs go side by side, each into a log of its own that is printed
# once all have ended: most of their time goes on waiting (for Wine, for the
# processes of a run to end), so they overlap well even on two cores, and
# each build directory has its Wine prefix of its own.
logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
stages=(wine wine-clang native-asan native)
# A run that stops early (a build failed) ends the test runs it started,
# with all they started in turn.
descendants() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}
stop_stages() {
  local pids=() job
  for job in $(jobs -p); do
    pids+=("$job" $(descendants "$job"))
  done
  ((${#pids[@]} == 0)) || kill "${pids[@]}" 2>/dev/null || true
}
trap stop_stages EXIT
run_stage() {
  local name=$1
  shift
  local status=0
  "$@" >"$logs/$name.log" 2>&1 || status=$?
  echo "$status" >"$logs/$name.status"
}
# A Windows build: what it ships (its package, the checks of what the
# executable carries), then its tests under Wine. All processes of such a
# run go through its one wine server: four at most at once.
wine_jobs=$((jobs < 4 ? jobs : 4))
windows_stage() {
  cpack --config "build/$1/CPackConfig.cmake" -B "build/$1" | grep 'package:' &&
    ctest --test-dir "build/$1" -L packaging --output-on-failure &&
    ctest --preset "$2" -j "$wine_jobs"
}

# The Windows builds first, so that their tests under Wine run while the
# Linux builds compile; those compile at a lower priority, in the time the
# Wine tests leave. The benchmarks are not built here: bench/run.sh builds
# and runs them.
build windows
build windows-clang
run_stage wine windows_stage windows wine &
run_stage wine-clang windows_stage windows-clang wine-clang &
build native nice -n 10
build native-asan nice -n 10
cpack --config build/native/CPackConfig.cmake -B build/native | grep 'package:'

# Every libFuzzer target for about a minute; any finding fails the run.
bash fuzz/run.sh

run_stage native-asan ctest --preset native-asan &
run_stage native ctest --preset native &
wait

# Every log in full, then ctest's summary line closes the run: the native
# run's, or the first failed run's (it is printed again after the label
# summary and the timing that ctest writes below it).
status=0
failed=
for stage in "${stages[@]}"; do
  echo "=== $stage"
  cat "$logs/$stage.log"
  if [[ $(cat "$logs/$stage.status") != 0 && $status == 0 ]]; then
    status=1
    failed=$stage
  fi
done
last=${failed:-native}
[[ -z $failed ]] || echo "=== failed: $failed"
grep -E '^[0-9]+% tests passed' "$logs/$last.log" | tail -n 1 || echo "$last: no ctest summary"
exit "$status"

#!/usr/bin/env bash
# Builds handover for Linux (plain and with sanitizers) and for Windows (with
# MinGW-w64's GCC and with clang), and runs every test. Works on a fresh
# Debian 12 machine as root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

# As many builds and tests at once as this machine has cores (nproc counts
# those this process may use, so `taskset -c 0,1` makes it two), and no more:
# every ctest below takes its parallel level from here.
jobs=$(nproc)
export CTEST_PARALLEL_LEVEL=$jobs
for preset in native native-asan windows windows-clang; do
  options=()
  # The benchmarks are built, not run, with the plain native build and the
  # Windows one (its apply under Wine).
  [[ $preset == native || $preset == windows ]] && options=(-DHANDOVER_BENCH=ON)
  cmake --preset "$preset" "${options[@]}" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

# The packages, each into its build directory, and the checks of what the
# Windows executable carries.
for preset in native windows windows-clang; do
  cpack --config "build/$preset/CPackConfig.cmake" -B "build/$preset" | grep 'package:'
done
ctest --test-dir build/windows -L packaging --output-on-failure
ctest --test-dir build/windows-clang -L packaging --output-on-failure

# Every libFuzzer target for about a minute; any finding fails the run.
bash fuzz/run.sh

# handover.exe end to end and the Windows unit tests, under Wine. Their
# processes all go through the one wine server of the run: four at most.
wine_jobs=$((jobs < 4 ? jobs : 4))
ctest --preset wine -j "$wine_jobs"
ctest --preset wine-clang -j "$wine_jobs"
ctest --preset native-asan
# ctest's own summary line closes the run: it is printed again after the
# label summary and the timing that ctest writes below it.
log=build/native/ctest-last.log
status=0
ctest --preset native 2>&1 | tee "$log" || status=$?
grep -E '^[0-9]+% tests passed' "$log" | tail -n 1
exit "$status"

#!/usr/bin/env bash
# Builds the benchmarks and the Windows executable in their own build
# directories, runs every benchmark and prints the table of figures against
# the goals. Extra arguments go to Google Benchmark (e.g.
# --benchmark_filter=BM_Apply). Takes about three minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake --preset native -B build/bench-native -DHANDOVER_BENCH=ON >/dev/null
cmake --build build/bench-native -j "$jobs" --target handover_bench >/dev/null
if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  cmake --preset windows -B build/bench-windows >/dev/null
  cmake --build build/bench-windows -j "$jobs" --target handover >/dev/null
fi
# The sort under a real locale's collation, as on a user's machine.
if locale -a 2>/dev/null | grep -qi '^en_US\.utf-\?8$'; then
  export LC_ALL=en_US.UTF-8
fi
echo "locale: ${LC_ALL:-${LANG:-C}}, $(nproc) CPUs, $(uname -sr)"
HANDOVER_EXE=build/bench-windows/handover.exe exec build/bench-native/handover_bench \
  --benchmark_color=false "$@"

#!/usr/bin/env bash
# Builds the benchmarks and the Windows executable in their own build
# directories, runs every benchmark (the Windows build's apply under Wine
# too), draws docs/apply_cost.svg and prints the table of figures against
# the goals. The releases from the web are fetched from the distribution's
# nginx, which tests/net/serve.py starts on the loopback address for the
# run. Extra arguments go to Google Benchmark (e.g.
# --benchmark_filter=BM_Apply). Takes about ten minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
((jobs <= 8)) || jobs=8  # a shared machine
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
cmake --preset native -B build/bench-native -DHANDOVER_BENCH=ON >/dev/null
cmake --build build/bench-native -j "$jobs" --target handover_bench >/dev/null
# Without nginx the benchmarks of releases from the web report that and skip.
serve=()
if command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]]; then
  serve=(python3 -B tests/net/serve.py --)
fi
if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  cmake --preset windows -B build/bench-windows -DHANDOVER_BENCH=ON >/dev/null
  cmake --build build/bench-windows -j "$jobs" --target handover handover_win_apply_bench >/dev/null
  if command -v wine >/dev/null; then
    # On tmpfs like the Linux apply, in a prefix of its own. Few rounds:
    # under Wine every name that is not there costs a search of its whole
    # directory, so 5,000 entries take half a minute, the floor as well.
    prefix=build/bench-windows/wine/prefix
    cmake/wine-run.sh --prefix "$prefix" --setup >/dev/null
    scratch=$(mktemp -d /dev/shm/handover-wine-bench-XXXXXX)
    echo "the Windows build's apply under Wine ..."
    cmake/wine-run.sh --prefix "$prefix" --exec build/bench-windows/handover_win_apply_bench.exe \
      "Z:${scratch//\//\\}" 3 500 1000 2000 5000 >"$results/wine.txt" 2>"$results/wine.err" ||
      cat "$results/wine.err" >&2
    rm -rf "$scratch"
    cmake/wine-run.sh --prefix "$prefix" --cleanup >/dev/null
    cat "$results/wine.txt"
  fi
fi
# The sort under a real locale's collation, as on a user's machine.
if locale -a 2>/dev/null | grep -qi '^en_US\.utf-\?8$'; then
  export LC_ALL=en_US.UTF-8
fi
echo "locale: ${LC_ALL:-${LANG:-C}}, $(nproc) CPUs, $(uname -sr)"
"${serve[@]}" env HANDOVER_EXE=build/bench-windows/handover.exe \
  HANDOVER_WINE_APPLY_DATA="$results/wine.txt" HANDOVER_PLOT_DATA="$results/native.txt" \
  build/bench-native/handover_bench \
  --benchmark_color=false "$@"
if command -v gnuplot >/dev/null && [[ -s $results/native.txt ]]; then
  [[ -s $results/wine.txt ]] || : >"$results/wine.txt"
  gnuplot -e "native='$results/native.txt'; wine='$results/wine.txt'; out='docs/apply_cost.svg'" \
    bench/apply_cost.gp
  echo "plot: docs/apply_cost.svg"
fi

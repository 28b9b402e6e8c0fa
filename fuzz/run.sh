#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (HANDOVER_FUZZ_SECONDS, 60 by default), all at once. Fails on any finding;
# the input that found it is left in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${HANDOVER_FUZZ_SECONDS:-60}
build=build/fuzz
mapfile -t targets < <(grep -v '^#' fuzz/targets.txt)

mkdir -p "$build"
if ! { CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
  cmake --build "$build" -j "$(nproc)"; } >"$build/build.log" 2>&1; then
  tail -n 60 "$build/build.log"
  echo "fuzz: the targets did not build"
  exit 1
fi

mkdir -p "$build/artifacts"
pids=()
for target in "${targets[@]}"; do
  # Work on a copy, so that the seeds in the repository stay as they are.
  rm -rf "$build/corpus/$target"
  mkdir -p "$build/corpus/$target"
  cp fuzz/corpus/"$target"/* "$build/corpus/$target/"
  "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$build/corpus/$target" >"$build/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/$target.log" |
      grep -o '[0-9]*$') runs, no finding"
  else
    echo "fuzz $target: FINDING (see $build/$target.log)"
    tail -n 40 "$build/$target.log"
    failed=1
  fi
done
exit "$failed"

#!/usr/bin/env bash
# Builds handover for Linux (plain and with sanitizers) and for Windows, and
# runs every test. Works on a fresh Debian 12 machine as root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

jobs=$(nproc)
for preset in native native-asan windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

ctest --preset native-asan
ctest --preset native

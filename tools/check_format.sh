#!/usr/bin/env bash
# Fails when a C++ source differs from what .clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.h' '*.hpp' '*.c' '*.cpp' ':!:tests/layers_fixture/*')
else
  mapfile -t files < <(find src include tests fuzz bench examples -name '*.[ch]' -o -name '*.[ch]pp' 2>/dev/null |
    grep -v layers_fixture)
fi
clang-format --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files as .clang-format wants them"

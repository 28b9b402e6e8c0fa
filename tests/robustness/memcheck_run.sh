#!/usr/bin/env bash
# One real run of handover under valgrind's memcheck: a copy of the program
# in a directory of its own applies a small update, relaunches a stand-in
# application and removes itself. Fails on any memcheck error or leak, and
# when the update is not in place afterwards.
# Usage: memcheck_run.sh VALGRIND HANDOVER
set -euo pipefail
valgrind=$1
handover=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

cp "$handover" "$dir/handover"
printf '#!/bin/sh\nexit 0\n' >"$dir/App.sh"
chmod +x "$dir/App.sh"
printf 'old' >"$dir/data.txt"
printf 'new' >"$dir/data.txt.~up"
printf 'added' >"$dir/added.txt.~up"
printf '0=%s\r\n0=%s\r\n1=%s\r\n' "$dir/data.txt" "$dir/added.txt" "$dir/plugins" \
  >"$dir/~finished.file"

# A process id that no process can have: nothing is ended, the apply runs.
"$valgrind" --error-exitcode=1 --leak-check=full --quiet "$dir/handover" App.sh 2147483647

# The script runs on after the program; let it finish before looking (no
# deadline but ctest's: the script ends once the program has gone).
while [[ -e "$dir/killme.bat" || -e "$dir/handover" ]]; do
  sleep 0.05
done
[[ $(cat "$dir/data.txt") == new && $(cat "$dir/added.txt") == added ]]
[[ ! -e "$dir/data.txt.~bf" && ! -e "$dir/data.txt.~up" && ! -e "$dir/~finished.file" ]]
[[ ! -e "$dir/handover" && ! -e "$dir/killme.bat" ]]
echo "memcheck: one run of handover, no error"

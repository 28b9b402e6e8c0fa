#!/usr/bin/env bash
# Runs a program under valgrind's memcheck and passes its exit code on. The
# report goes to a file and reaches standard error only when memcheck found
# an error (exit code 99), so that valgrind's own notes (for instance on a
# system call it does not know, such as pidfd_open) do not count as output.
# Usage: memcheck.sh VALGRIND PROGRAM [ARGUMENT...]
set -u
valgrind=$1
shift
log=$(mktemp)
"$valgrind" --error-exitcode=99 --leak-check=full --log-file="$log" "$@"
status=$?
if [[ $status -eq 99 ]]; then
  cat "$log" >&2
fi
rm -f "$log"
exit "$status"

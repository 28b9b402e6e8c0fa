#!/usr/bin/env bash
# Runs Windows programs of the windows build under Wine, in the test run's own
# prefix. It is the CMAKE_CROSSCOMPILING_EMULATOR of the windows presets (see
# mingw-w64-common.cmake), and the end-to-end driver starts every Windows
# process through it.
#
#   wine-run.sh --prefix DIR --setup            a fresh, warm prefix; its wineserver stays
#   wine-run.sh --prefix DIR --cleanup          ends that prefix's wineserver and all in it,
#                                               and marks the prefix for renewal
#   wine-run.sh --prefix DIR --restart-server   the same, then a new persistent wineserver
#   wine-run.sh --prefix DIR --exec PROG ARGS   becomes the Windows process (same pid)
#   wine-run.sh --prefix DIR PROG ARGS          runs PROG to its end; prints its output
#
# The test fixture wine_prefix (tests/e2e/CMakeLists.txt) sets the prefix up
# and cleans up; a run outside that fixture makes the prefix when it is missing.
#
# Wine facts this relies on: processes that Wine starts in the background
# inherit the standard streams of the Wine call that started them, so Wine's
# output never goes to a pipe that anyone waits on (always to a file, with
# stdin from /dev/null). The prefix is named in WINEPREFIX, so `wineserver -k`
# ends this prefix's server only. The display is dropped (no window may appear
# on a developer's screen) unless HANDOVER_WINE_KEEP_DISPLAY is set. The
# locale is C.UTF-8 (file names with accented letters need a UTF-8 locale) or
# HANDOVER_WINE_LOCALE: Wine takes its ANSI and OEM code pages from it.
set -euo pipefail

if [[ ${1:-} != --prefix || $# -lt 3 ]]; then
  echo "usage: $0 --prefix DIR (--setup | --cleanup | --restart-server | [--exec] PROGRAM ARGS...)" >&2
  exit 2
fi
prefix=$(realpath -m -- "$2")  # Wine wants an absolute path
shift 2
mode=run
case $1 in
  --setup | --cleanup | --restart-server | --exec) mode=${1#--}; shift ;;
esac

export WINEPREFIX=$prefix
export WINEDEBUG=${HANDOVER_WINEDEBUG:--all}
# No Mono or Gecko installer dialog in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=${HANDOVER_WINE_LOCALE:-C.UTF-8}
[[ -n ${HANDOVER_WINE_KEEP_DISPLAY:-} ]] || unset DISPLAY
log_dir=$(dirname "$prefix")
ready=$prefix/.handover-ready

start_server() {
  # -p: the server outlives its clients, so each later Wine call is cheap.
  # Without the prefix's lock (fd 9): held by a process that stays, it would
  # stop the next setup of the same run (a repeated fixture) for good.
  wineserver -p </dev/null >>"$log_dir/wineserver.log" 2>&1 9>&-
}

# A fresh prefix unless this test run made one already (the cleanup removes
# the ready mark). Under a lock: the tests of a run start side by side.
make_prefix() {
  mkdir -p "$log_dir"
  exec 9>"$log_dir/prefix.lock"
  flock 9
  if [[ ! -e $ready ]]; then
    wineserver -k </dev/null >/dev/null 2>&1 || true
    rm -rf "$prefix"
    mkdir -p "$prefix"
    [[ $1 != persistent ]] || start_server
    # The lock stays here too: wineboot leaves the prefix's services running.
    if ! wineboot -i </dev/null >"$log_dir/wineboot.log" 2>&1 9>&-; then
      cat "$log_dir/wineboot.log" >&2
      exit 1
    fi
    touch "$ready"
  fi
  exec 9>&-
}

case $mode in
  setup)
    make_prefix persistent
    # Made by a test that ran before this fixture: keep its server alive too.
    start_server || true
    echo "Wine prefix ready: $prefix"
    ;;
  cleanup)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    rm -f "$ready"
    echo "Wine server of $prefix ended"
    ;;
  restart-server)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    start_server
    ;;
  exec)
    [[ -e $ready ]] || make_prefix transient
    exec wine "$@"
    ;;
  run)
    [[ -e $ready ]] || make_prefix transient
    output=$(mktemp "$log_dir/run.XXXXXX")
    trap 'rm -f "$output"' EXIT
    status=0
    wine "$@" </dev/null >"$output" 2>&1 || status=$?
    cat "$output"
    exit "$status"
    ;;
esac

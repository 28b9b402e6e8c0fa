#!/usr/bin/env bash
# The Windows demo's run (tools/demo.sh windows builds the programs and
# calls it; a test of the windows build calls it with its own):
#
#   demo_windows.sh --handover EXE --app-v1 EXE --app-v2 EXE --work DIR
#
# On an X display of its own (Xvfb) and in a fresh Wine prefix in DIR, it
# installs version 1 of the windowed application (examples/windowed_app) in
# "C:\Program Files\My Äpp ünd Co", starts it, takes a screenshot, presses
# its button "Update now" (the application stages version 2 and hands over
# to handover.exe through the client library), and takes a screenshot of
# the version that handover started again (DIR/MyApp-before.png,
# DIR/MyApp-after.png). It prints the outcome, the application's log and
# the folder before and after, and fails unless the outcome is
# HANDOVER_APPLIED, the folder holds version 2 and the two screenshots are
# different images of the window. The Wine server and the X server end
# with it.
set -euo pipefail
# Names with accented letters, as Wine and the listing below need them.
export LC_ALL=C.UTF-8

usage() {
  echo "usage: $0 --handover EXE --app-v1 EXE --app-v2 EXE --work DIR" >&2
  exit 2
}
handover="" app_v1="" app_v2="" work=""
while (($#)); do
  (($# >= 2)) || usage
  case $1 in
    --handover) handover=$2 ;;
    --app-v1) app_v1=$2 ;;
    --app-v2) app_v2=$2 ;;
    --work) work=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[[ -n $handover && -n $app_v1 && -n $app_v2 && -n $work ]] || usage

wine_run=$(realpath "$(dirname "$0")/../cmake/wine-run.sh")
started=$SECONDS
work=$(realpath -m "$work")
prefix=$work/wine/prefix
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "demo: $1" >&2
  local file
  for file in "${log:-}" "$work/wine.log" "$work/xvfb.log"; do
    [[ -s $file ]] || continue
    echo "${file##*/}:" >&2
    tail -n 20 "$file" | tr -d '\r' | sed 's/^/  /' >&2
  done
  exit 1
}

# Seconds to wait for anything under Wine, its start-up included.
deadline=60
wait_for() {  # what, command...
  local what=$1 end=$((SECONDS + deadline))
  shift
  until "$@"; do
    ((SECONDS < end)) || fail "timed out waiting for $what"
    sleep 0.1
  done
}

# Every Wine process of the demo on the display (wine-run.sh drops it
# otherwise), with the window frames that Wine draws itself: there is no
# window manager.
xvfb_pid=""
cleanup() {
  "$wine_run" --prefix "$prefix" --cleanup >/dev/null 2>&1 || true
  [[ -z $xvfb_pid ]] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
x_server_up() {
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start"
  [[ -s $work/display ]]
}
wait_for "the X server" x_server_up
export DISPLAY=:$(head -n 1 "$work/display")
export HANDOVER_WINE_KEEP_DISPLAY=1
"$wine_run" --prefix "$prefix" --setup >/dev/null
"$wine_run" --prefix "$prefix" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null

# Version 1, installed; version 2 and handover.exe, downloaded.
app_folder='My Äpp ünd Co'
app="$prefix/drive_c/Program Files/$app_folder"
app_win="C:\\Program Files\\$app_folder"
download="$prefix/drive_c/users/Public/Downloads/MyApp 2"
download_win='C:\users\Public\Downloads\MyApp 2'
mkdir -p "$app" "$download/files/Plug-ins"
cp "$app_v1" "$app/MyApp.exe"
printf 'MyApp version 1\r\n' >"$app/readme.txt"
printf 'colour=blue\r\n' >"$app/settings.ini"
cp "$handover" "$download/handover.exe"
cp "$app_v2" "$download/files/MyApp.exe"
printf 'MyApp version 2\r\n' >"$download/files/readme.txt"
printf 'Grüße from version 2\r\n' >"$download/files/Plug-ins/Grüße.txt"

# Names in Windows form, each with its size or its first line.
show_folder() {
  (cd "$app" && find . -mindepth 1 | LC_ALL=C sort | while read -r path; do
    name=${path#./}
    name=${name//\//\\}
    if [[ -d $path ]]; then
      what=""
      name+=\\
    elif [[ $name == *.exe ]]; then
      what="$(stat -c %s "$path") bytes, sha256 $(sha256sum <"$path" | cut -c 1-12)"
    elif [[ $name == MyApp.log ]]; then
      what="the application's log, below"
    else
      what=$(head -n 1 "$path" | tr -d '\r')
    fi
    # Padded by characters, not bytes.
    [[ -z $what ]] || name+=$(printf '%*s' $((25 - ${#name})) "")
    printf '  %s%s\n' "$name" "$what"
  done)
}

log=$app/MyApp.log
logged() { [[ -e $log ]] && grep -qF -- "$1" "$log"; }
window=""
find_window() {
  window=$(xdotool search --onlyvisible --name '^My .+pp .+nd Co$' 2>/dev/null | tail -n 1)
  [[ -n $window ]]
}
# A screenshot of the window, once Wine has drawn it.
screenshot() {  # file
  sleep 0.5
  import -window "$window" "$1"
  local size
  size=$(identify -format '%m %wx%h' "$1")
  [[ $size == PNG* && $(stat -c %s "$1") -gt 0 ]] || fail "$1 is no PNG image: $size"
  echo "   screenshot $1 ($size)"
}

echo "== $app_win (in the Wine prefix $prefix)"
echo "   before the update"
show_folder
echo
echo "== MyApp.exe /update-from \"$download_win\" (version 1 starts)"
(cd "$app" && exec "$wine_run" --prefix "$prefix" --exec "$app_win\\MyApp.exe" \
  /update-from "$download_win" </dev/null >>"$work/wine.log" 2>&1) &
wait_for "version 1's window" logged "[version 1] window shown"
wait_for "version 1's window on the display" find_window
screenshot "$work/MyApp-before.png"

echo "== Enter presses the button \"Update now\": version 1 stages version 2 and hands over"
xdotool key --window "$window" Return 2>/dev/null || true
wait_for "version 2's window" logged "[version 2] window shown"
wait_for "version 2's window on the display" find_window
screenshot "$work/MyApp-after.png"
# handover deletes itself and its script after the relaunch.
gone() { [[ ! -e $app/handover.exe && ! -e $app/killme.bat ]]; }
wait_for "handover to delete itself" gone
xdotool key --window "$window" Escape 2>/dev/null || true
wait_for "version 2 to close" logged "[version 2] closed"

outcome=$(grep -F '[version 2] finish:' "$log" | tr -d '\r' | sed 's/.*outcome //')
echo
echo "== the outcome, as version 2 found it at its start: $outcome"
if grep -qF 'reason:' "$log"; then
  echo "   reason: $(grep -F 'reason:' "$log" | tail -n 1 | tr -d '\r' | sed 's/.*reason: //')"
fi
echo
echo "== MyApp.log (UTF-8, written by the application)"
tr -d '\r' <"$log" | sed 's/^/  /'
echo
echo "== $app_win after the update"
show_folder
echo
echo "The demo took $((SECONDS - started)) seconds; the screenshots are in $work."
[[ $outcome == HANDOVER_APPLIED ]] || fail "the update ended as $outcome"
cmp -s "$app/MyApp.exe" "$app_v2" && [[ -e $app/Plug-ins/Grüße.txt ]] ||
  fail "the folder does not hold version 2"
cmp -s "$work/MyApp-before.png" "$work/MyApp-after.png" && fail "the screenshots are the same"
exit 0

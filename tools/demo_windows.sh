#!/usr/bin/env bash
# The Windows demo's run (tools/demo.sh windows builds the programs and
# calls it; a test of the windows build calls it with its own):
#
#   demo_windows.sh --handover EXE --app-v1 EXE --app-v2 EXE
#                   --publish TOOL --key KEYFILE --work DIR
#
# The windowed application (examples/windowed_app) is built in two versions
# with the public key of KEYFILE compiled in. With handover-publish (TOOL:
# the Linux program, or handover-publish.exe, run under Wine) and KEYFILE,
# it publishes version 1 and version 2 into a feed in DIR, which nginx
# serves on a free loopback port (tests/net/serve.py), its objects at a
# limited rate so that the download can be seen. On an X display of its own
# (Xvfb) and in a fresh Wine prefix in DIR, it installs version 1 with its
# installed release in "C:\Program Files\My Äpp ünd Co" and starts it with
# the feed's address. Three screenshots: version 1 with version 2 available
# (DIR/MyApp-before.png); the download under way, after Enter pressed the
# button "Update now" (DIR/MyApp-during.png); then Enter cancels it and
# presses "Update now" again, the download resumes, the application hands
# over, and handover starts version 2 (DIR/MyApp-after.png). It prints what
# was published, the outcome, the application's log and the folder before
# and after, and fails unless the outcome is HANDOVER_APPLIED, the folder
# holds version 2 (the file that did not change left as it was), the second
# download resumed the first and the three screenshots are different
# images of the window. The Wine server, the web server and the X server
# end with it.
set -euo pipefail
# Names with accented letters, as Wine and the listing below need them.
export LC_ALL=C.UTF-8

usage() {
  echo "usage: $0 --handover EXE --app-v1 EXE --app-v2 EXE --publish TOOL --key KEYFILE --work DIR" >&2
  exit 2
}
handover="" app_v1="" app_v2="" publish="" key="" work=""
while (($#)); do
  (($# >= 2)) || usage
  case $1 in
    --handover) handover=$2 ;;
    --app-v1) app_v1=$2 ;;
    --app-v2) app_v2=$2 ;;
    --publish) publish=$2 ;;
    --key) key=$2 ;;
    --work) work=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[[ -n $handover && -n $app_v1 && -n $app_v2 && -n $publish && -n $key && -n $work ]] || usage
key=$(realpath "$key")

source_dir=$(realpath "$(dirname "$0")/..")
wine_run=$source_dir/cmake/wine-run.sh
started=$SECONDS
work=$(realpath -m "$work")
prefix=$work/wine/prefix
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "demo: $1" >&2
  local file
  for file in "${log:-}" "$work/wine.log" "$work/xvfb.log" "$work/server.log"; do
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
xvfb_pid="" server_pid=""
cleanup() {
  "$wine_run" --prefix "$prefix" --cleanup >/dev/null 2>&1 || true
  [[ -z $xvfb_pid ]] || kill "$xvfb_pid" 2>/dev/null || true
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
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

# The two versions as their publisher has them: the program, handover.exe
# beside it (the same in both), and version 2's new plug-ins, one of them
# big enough for the download to take a few seconds.
releases=$work/releases
mkdir -p "$releases/1" "$releases/2/Plug-ins"
for version in 1 2; do
  cp "$handover" "$releases/$version/handover.exe"
  printf 'MyApp version %s\r\n' "$version" >"$releases/$version/readme.txt"
done
cp "$app_v1" "$releases/1/MyApp.exe"
cp "$app_v2" "$releases/2/MyApp.exe"
printf 'Grüße from version 2\r\n' >"$releases/2/Plug-ins/Grüße.txt"
head -c 2500000 /dev/urandom >"$releases/2/Plug-ins/Maps.dat"
printf 'The first version.\n' >"$releases/notes-1.txt"
printf 'New in this version: plug-ins, with maps of the whole world.\nA greener window.\n' \
  >"$releases/notes-2.txt"

# handover-publish, the Linux program or the Windows one under Wine (which
# takes the paths in its own form).
feed=$work/web/myapp
mkdir -p "$work/web"
as_tool_path() {
  if [[ $publish == *.exe ]]; then
    local path=${1//\//\\}
    printf 'Z:%s' "$path"
  else
    printf '%s' "$1"
  fi
}
publish_version() {  # version
  local -a tool=("$publish")
  [[ $publish != *.exe ]] || tool=("$wine_run" --prefix "$prefix" "$publish")
  "${tool[@]}" publish --app com.example.myapp --version "$1" --channel stable \
    --from "$(as_tool_path "$releases/$1")" --notes "$(as_tool_path "$releases/notes-$1.txt")" \
    --key "$(as_tool_path "$key")" --out "$(as_tool_path "$feed")" 2>&1 | tr -d '\r' >"$work/publish-$1.log" ||
    { cat "$work/publish-$1.log" >&2; fail "handover-publish could not publish version $1"; }
}
echo "== handover-publish: versions 1 and 2 of com.example.myapp into the feed $feed"
publish_version 1
publish_version 2
sed 's/^/  /' "$work/publish-2.log"
echo

# The feed on a web server of its own, its objects at 384 KiB a second.
: >"$work/server.log"
python3 -B "$source_dir/tests/net/serve.py" --root "$work/web" --objects-rate 384k -- \
  bash -c 'printf "%s\n" "$HANDOVER_TEST_HTTP" >"$1.tmp" && mv "$1.tmp" "$1" && exec sleep infinity' \
  server "$work/server" >>"$work/server.log" 2>&1 &
server_pid=$!
server_up() {
  kill -0 "$server_pid" 2>/dev/null || fail "the web server did not start"
  [[ -s $work/server ]]
}
wait_for "the web server" server_up
feed_url=$(head -n 1 "$work/server")/myapp

# Version 1, installed with its release (so that an update fetches only
# what changed), and the user's settings, which no release has.
app_folder='My Äpp ünd Co'
app="$prefix/drive_c/Program Files/$app_folder"
app_win="C:\\Program Files\\$app_folder"
mkdir -p "$app"
cp -r "$releases/1/." "$app/"
cp "$feed/releases/stable-1.release" "$app/~handover.release"
cp "$feed/releases/stable-1.release.sig" "$app/~handover.release.sig"
printf 'colour=blue\r\n' >"$app/settings.ini"
unchanged_before=$(stat -c %i "$app/handover.exe")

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
    elif ! grep -qI . "$path"; then
      what="$(stat -c %s "$path") bytes"
    else
      what=$(head -n 1 "$path" | tr -d '\r')
      ((${#what} <= 40)) || what="${what:0:40}…"
    fi
    # Padded by characters, not bytes.
    [[ -z $what ]] || name+=$(printf '%*s' $((${#name} < 40 ? 40 - ${#name} : 1)) "")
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
echo "== MyApp.exe /feed $feed_url (version 1 starts and checks the feed)"
(cd "$app" && exec "$wine_run" --prefix "$prefix" --exec "$app_win\\MyApp.exe" \
  /feed "$feed_url" </dev/null >>"$work/wine.log" 2>&1) &
wait_for "version 1's window" logged "[version 1] window shown"
wait_for "version 1 to show version 2" logged "[version 1] shown: Version 2 is available"
wait_for "version 1's window on the display" find_window
screenshot "$work/MyApp-before.png"

echo "== Enter presses the button \"Update now\": version 1 downloads and stages version 2"
xdotool key --window "$window" Return 2>/dev/null || true
under_way() { [[ -e $log ]] && grep -qE '^\[version 1\] staging [2-8]0%' "$log"; }
wait_for "the download to be under way" under_way
screenshot "$work/MyApp-during.png"
! logged "[version 1] stage release:" || fail "the download ended before its screenshot"
echo "== Enter presses the button \"Cancel\": the part downloaded is kept"
xdotool key --window "$window" Return 2>/dev/null || true
wait_for "the download to stop" logged "[version 1] shown: Cancelled"
shown_twice() { (($(grep -cF '[version 1] shown: Version 2 is available' "$log") >= 2)); }
wait_for "version 1 to show version 2 again" shown_twice
echo "== Enter presses \"Update now\" again: the download resumes, and version 1 hands over"
xdotool key --window "$window" Return 2>/dev/null || true
wait_for "version 2's window" logged "[version 2] window shown"
wait_for "version 2's window on the display" find_window
screenshot "$work/MyApp-after.png"
# handover deletes its copy and its script after the relaunch.
gone() { ! compgen -G "$app/handover-*.exe" >/dev/null && [[ ! -e $app/killme.bat ]]; }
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
logged ": resumed at " || fail "the second download did not resume the first"
for file in MyApp.exe readme.txt Plug-ins/Grüße.txt Plug-ins/Maps.dat; do
  cmp -s "$app/$file" "$releases/2/$file" || fail "the folder does not hold version 2: $file"
done
cmp -s "$app/~handover.release" "$feed/releases/stable-2.release" ||
  fail "the installed release is not version 2's"
[[ $(stat -c %i "$app/handover.exe") == "$unchanged_before" ]] ||
  fail "handover.exe, the same in both versions, was replaced"
# By their pixels: each file has the time it was taken in it.
for pair in before:during during:after before:after; do
  pixels=$(compare -metric AE "$work/MyApp-${pair%:*}.png" "$work/MyApp-${pair#*:}.png" null: 2>&1 || true)
  [[ $pixels =~ ^[0-9.e+]+$ && $pixels != 0 ]] || fail "the screenshots $pair are the same image"
done
exit 0

#!/usr/bin/env bash
# Shows handover at work. Works on a fresh Debian 12 machine (it installs
# what is missing through tools/setup.sh).
#
#   bash tools/demo.sh           one update with the Linux build, in a
#                                sandbox application directory
#   bash tools/demo.sh windows   a Windows application with a window updates
#                                itself from a feed of signed releases on a
#                                local web server (nginx), through the client
#                                library, under Wine (tools/demo_windows.sh)
#
# In the Linux run, the Linux build of handover stands in for handover.exe,
# and a small fake application for the application that is being updated:
# started with a file name, it writes its process id there and waits to be
# ended; started with no arguments (the relaunch), it writes a note of how
# it was started.
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in
  "" | windows) ;;
  *)
    echo "usage: bash tools/demo.sh [windows]" >&2
    exit 2
    ;;
esac
bash tools/setup.sh
jobs=$(($(nproc) < 8 ? $(nproc) : 8))

if [[ ${1:-} == windows ]]; then
  # The Linux handover-publish publishes the releases; the Windows build
  # makes the release key that its application has compiled in.
  cmake --preset native -B build/demo >/dev/null
  cmake --build build/demo -j "$jobs" --target handover-publish >/dev/null
  build=build/demo-windows
  cmake --preset windows -B "$build" -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" -j "$jobs" \
    --target handover windowed_app_v1 windowed_app_v2 >/dev/null
  exec bash tools/demo_windows.sh --handover "$build/handover.exe" \
    --app-v1 "$build/windowed_app_v1.exe" --app-v2 "$build/windowed_app_v2.exe" \
    --publish build/demo/handover-publish --key "$build/windowed_app_key/demo.key" \
    --work build/demo/windows
fi

build=build/demo
cmake --preset native -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" --target handover handover_fake_app >/dev/null

sandbox=$(pwd)/$build/sandbox
app=$sandbox/MyApp
rm -rf "$sandbox"
mkdir -p "$app"

# The installed version 1 of the application.
cp "$build/handover_fake_app" "$app/myapp"
printf 'colour=blue\n' >"$app/settings.ini"
printf 'Version 1\n' >"$app/readme.txt"

# What the application does before it hands over: stage the new files,
# write the list, copy handover beside itself.
# (The new program is the same fake application with a note appended, so
# that it differs from version 1 in size.)
{ cat "$build/handover_fake_app"; printf 'version 2\n'; } >"$app/myapp.~up"
chmod +x "$app/myapp.~up"
printf 'colour=green\n' >"$app/settings.ini.~up"
mkdir "$app/plugins"
printf 'a new plug-in\n' >"$app/plugins/extra.dll.~up"
printf '0=%s\r\n' "$app/myapp" "$app/settings.ini" "$app/plugins/extra.dll" >"$app/~finished.file"
printf '1=%s\r\n' "$app/plugins" >>"$app/~finished.file"
cp "$build/handover" "$app/handover"

show_tree() {
  (cd "$app" && find . -mindepth 1 | sort | while read -r path; do
    name=${path#./}
    if [[ -d $path ]]; then
      printf '  %s/\n' "$name"
    elif [[ -x $path ]]; then
      printf '  %-30s (program, %s bytes)\n' "$name" "$(stat -c %s "$path")"
    elif [[ $name == "~finished.file" ]]; then
      printf '  %-30s (the list, below)\n' "$name"
    elif [[ $name == handover_fake_app.relaunched ]]; then
      printf '  %-30s (written by the relaunched myapp, below)\n' "$name"
    else
      printf '  %-30s %s\n' "$name" "$(head -c 40 "$path" | tr '\r\n' '  ')"
    fi
  done)
}

# The running application, which starts handover with its own name and
# process id.
"$app/myapp" "$sandbox/myapp.pid" </dev/null >/dev/null 2>&1 &
app_pid=$!
disown
for _ in $(seq 100); do [[ -s $sandbox/myapp.pid ]] && break; sleep 0.05; done

echo "== $app before the update (myapp runs as process $app_pid)"
show_tree
echo
echo "== ~finished.file"
sed 's/\r$//; s/^/  /' "$app/~finished.file"
echo
echo "== the application starts: ./handover myapp $app_pid"
status=0
(cd "$app" && ./handover myapp "$app_pid") || status=$?
echo "   handover exited with code $status"

# handover has asked for the relaunch and started the hidden script that
# deletes handover and then itself.
for _ in $(seq 100); do
  [[ -e $app/handover || -e $app/killme.bat || ! -e $app/handover_fake_app.relaunched ]] || break
  sleep 0.05
done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "   myapp (process $app_pid) is still running"
else
  echo "   myapp (process $app_pid) was ended"
fi
echo
echo "== $app after the update"
show_tree
if [[ -e $app/handover_fake_app.relaunched ]]; then
  echo
  echo "== the relaunched application wrote handover_fake_app.relaunched:"
  sed 's/^/  /' "$app/handover_fake_app.relaunched"
fi
echo
echo "The sandbox stays in $sandbox."

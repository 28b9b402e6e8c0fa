#!/usr/bin/env bash
# Makes the example feed with handover-publish: a key made in a folder of
# its own and deleted afterwards (no private key is ever kept here), the
# public key as C in release_key.h, versions 1.0 and 1.1 of the example
# application com.example.editor on the channel stable, and a check of the
# feed as a client makes it.
#
#   bash make_feed.sh [--tool PATH] [--out DIR]
#
# --tool: handover-publish (default: the one on PATH, else the native
# build's); --out: where feed/ and release_key.h go (default: this folder).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tool=
out=$here
while [[ $# -gt 0 ]]; do
  case $1 in
    --tool) tool=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 [--tool PATH] [--out DIR]" >&2; exit 2 ;;
  esac
done
if [[ -z $tool ]]; then
  tool=$(command -v handover-publish || echo "$here/../../build/native/handover-publish")
fi

key_dir=$(mktemp -d)
trap 'rm -rf "$key_dir"' EXIT
mkdir -p "$out"
rm -rf "$out/feed"

"$tool" keygen "$key_dir/example.key" > "$out/release_key.h"
for version in 1.0 1.1; do
  # Ten years: the example stays valid; a real release expires sooner.
  "$tool" publish --app com.example.editor --version "$version" --channel stable \
    --from "$here/app-$version" --notes "$here/notes-$version.txt" --expires 3653 \
    --key "$key_dir/example.key" --out "$out/feed"
done
"$tool" verify "$out/feed" --key "$out/release_key.h"

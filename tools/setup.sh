#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing
# handover. Runs as root (or through sudo); does nothing when all is there.
set -euo pipefail

# The Debian packages, one list for this script and for CI.
read -r -a packages <<<"$(tr '\n' ' ' <"$(dirname "$0")/packages.txt")"
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  # Installed without starting any service (nginx's): the tests start their
  # own servers on the loopback address.
  policy_made=false
  if [[ ! -e /usr/sbin/policy-rc.d ]]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee /usr/sbin/policy-rc.d >/dev/null
    "${sudo_cmd[@]}" chmod +x /usr/sbin/policy-rc.d
    policy_made=true
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-upgrade "${missing[@]}"
  if $policy_made; then "${sudo_cmd[@]}" rm -f /usr/sbin/policy-rc.d; fi
fi

# Locales the tests sort under, when the system lacks them.
for locale in en_US de_DE; do
  locale -a 2>/dev/null | grep -qi "^${locale}.utf-\?8$" || localedef -i "$locale" -f UTF-8 "$locale.UTF-8" || true
done

# The Wine tests' double-byte code page (932) comes from a Japanese locale.
locale -a 2>/dev/null | grep -qi '^ja_JP.utf-\?8$' || localedef -i ja_JP -f UTF-8 ja_JP.UTF-8 || true

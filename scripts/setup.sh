#!/usr/bin/env bash
# Installs the Debian packages Orvane needs that are missing; prints what it installs.
# Safe to run again: with nothing missing it does nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v -e '^#' -e '^$' "$here/packages.txt")
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
need() {
  echo "$1 Install these packages (Debian 12 names), then run make again:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
}
command -v apt-get >/dev/null 2>&1 || need "This system has no apt-get."
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  need "Packages are missing, and installing them needs root (there is no sudo here)."
fi
echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/bin/sh
# The tests' own homes (cmake/OrvaneTesting.cmake). `make DIR TEST...` empties DIR and makes
# each test's home in it; `check DIR`, run with the user's own environment, fails when the
# user's Orvane or Qt files mention DIR: a test wrote them instead of its own.
set -eu
command=$1
dir=$2
shift 2
case "$command" in
make)
  rm -rf "$dir"
  for test in "$@"; do
    home=$dir/$test
    mkdir -p "$home/.config" "$home/.local/share" "$home/.local/state" "$home/.cache" "$home/runtime" "$home/tmp"
    chmod 700 "$home/runtime"
  done
  ;;
check)
  config=${XDG_CONFIG_HOME:-$HOME/.config}
  data=${XDG_DATA_HOME:-$HOME/.local/share}
  written=$(grep -rlsF -- "$dir" "$config/Orvane" "$config/QtProject.conf" "$data/orvane" || true)
  if [ -n "$written" ]; then
    echo "the tests wrote the user's own files (they mention $dir):" >&2
    echo "$written" >&2
    exit 1
  fi
  echo "the user's own Orvane and Qt files mention no test's home"
  ;;
*)
  echo "usage: test-homes.sh make DIR TEST... | check DIR" >&2
  exit 2
  ;;
esac

#!/usr/bin/env bash
# Runs every benchmark program of the default build (`make bench`).
set -euo pipefail
cd "$(dirname "$0")/.."
for bench in build/bench/bench_*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" "$@"
done

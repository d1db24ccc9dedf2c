#!/usr/bin/env bash
# Runs the engine's fuzzer for SECONDS on a corpus kept in WORKDIR, seeded with every file of
# ../shared/testdata (when it is there) and the recordings in MEDIA. A crash, hang (10 s),
# leak or memory blow-up (2 GB) is a finding: the run fails and leaves the input in WORKDIR.
#   engine/fuzz/run.sh FUZZER SECONDS WORKDIR [MEDIA]
set -euo pipefail
fuzzer=${1:?usage: run.sh FUZZER SECONDS WORKDIR [MEDIA]}
seconds=${2:?}
work=${3:?}
media=${4:-}
mkdir -p "$work/corpus" "$work/seeds"
if [ -d ../shared/testdata ]; then
    find ../shared/testdata -type f ! -name '*.tsv' ! -name '*.md' -exec cp -f {} "$work/seeds/" \;
fi
if [ -n "$media" ] && [ -d "$media" ]; then
    cp -f "$media"/* "$work/seeds/" 2>/dev/null || true
fi
cd "$work"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=1048576 \
    -print_final_stats=1 -artifact_prefix="$work/" corpus seeds

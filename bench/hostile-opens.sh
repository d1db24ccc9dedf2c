#!/usr/bin/env bash
# Time and peak memory of opening the hostile files of the engine's bad-file table: an SPS
# followed by 300 MB of access-unit delimiters, and a picture whose unit never ends (a sparse
# 1 GB). Both must fail to open within the open budget (64 MB read, 2 s); a normal small
# recording's open is the baseline of the process's own memory.
#   bench/hostile-opens.sh [DIR]    (DIR: where the files are made, build/bench-media)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
qnplay=${QNPLAY:-$root/build/bin/qnplay}
small=$root/build/media/rate10.264
dir=${1:-$root/build/bench-media}
[ -x /usr/bin/time ] || { echo "hostile-opens.sh: needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
[ -x "$qnplay" ] && [ -s "$small" ] || { echo "hostile-opens.sh: build first (make build)" >&2; exit 1; }
mkdir -p "$dir"
export LC_ALL=C

# The recording's parameter sets: everything before x264's SEI.
sets=$(grep -obUaP '\x00\x00\x01\x06' "$small" | head -1 | cut -d: -f1)
flood=$dir/delimiter_flood.264
endless=$dir/endless_unit.264
if [ ! -s "$flood" ]; then
    head -c "$sets" "$small" > "$flood.tmp"
    printf '\x00\x00\x00\x01\x09\xf0' > "$dir/unit.tmp"
    for _ in $(seq 20); do cat "$dir/unit.tmp" "$dir/unit.tmp" > "$dir/units.tmp"; mv "$dir/units.tmp" "$dir/unit.tmp"; done
    for _ in $(seq 50); do cat "$dir/unit.tmp"; done >> "$flood.tmp"  # 50 x 6 MB
    rm -f "$dir/unit.tmp"
    mv "$flood.tmp" "$flood"
fi
if [ ! -s "$endless" ]; then
    { head -c "$sets" "$small"; printf '\x00\x00\x00\x01\x65\x88\x84\xff\xff'; } > "$endless"
    truncate -s 1G "$endless"
fi

printf '%-22s %10s %8s %8s   %s\n' file bytes open_s peak_mb result
for f in "$small" "$flood" "$endless"; do
    out=$(mktemp)
    if /usr/bin/time -o "$out" -f '%e %M' "$qnplay" info "$f" >/dev/null 2>&1; then result=opens; else result="fails to open"; fi
    read -r seconds kb < <(tail -1 "$out")
    rm -f "$out"
    printf '%-22s %10s %8s %8s   %s\n' "$(basename "$f")" "$(stat -c %s "$f")" "$seconds" "$(awk "BEGIN { printf \"%.1f\", $kb / 1024 }")" "$result"
done

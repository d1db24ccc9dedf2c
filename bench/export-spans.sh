#!/usr/bin/env bash
# Wall time of joining an hour of 1080p from twelve 5-minute recordings: `qnplay export` (the
# manifest's hashing included: sources, the export and every picture) against
# `ffmpeg -f concat -c copy` of the same files into the same container, also without Matroska's
# CRC-32 elements, which the export leaves out. The recordings are
# made here: one minute of 1080p (x264 ultrafast, 2 Mbit/s), repeated to five minutes
# of one raw stream, twelve MP4 files whose creation times run on from one to the next.
#   bench/export-spans.sh [DIR]    (DIR: where the files are made, build/bench-media/spans)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
qnplay=${QNPLAY:-$root/build/bin/qnplay}
dir=${1:-$root/build/bench-media/spans}
runs=${RUNS:-3}
[ -x /usr/bin/time ] || { echo "export-spans.sh: needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
[ -x "$qnplay" ] || { echo "export-spans.sh: build qnplay first" >&2; exit 1; }
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
mkdir -p "$dir/cam1"
export LC_ALL=C

if [ ! -s "$dir/minute.264" ]; then
    ff -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 60 -c:v libx264 -preset ultrafast -b:v 2M -maxrate 2M \
       -bufsize 4M -g 25 -bf 0 -pix_fmt yuv420p -f h264 "$dir/minute.tmp"
    mv "$dir/minute.tmp" "$dir/minute.264"
fi
if [ ! -s "$dir/five.264" ]; then
    cat "$dir/minute.264" "$dir/minute.264" "$dir/minute.264" "$dir/minute.264" "$dir/minute.264" > "$dir/five.tmp"
    mv "$dir/five.tmp" "$dir/five.264"
fi
: > "$dir/concat.txt"
for i in $(seq 0 11); do
    f=$dir/cam1/cam1_$(printf %02d "$i").mp4
    [ -s "$f" ] || ff -r 25 -i "$dir/five.264" -c copy \
        -metadata creation_time="2024-05-17T$(printf %02d $((10 + i / 12))):$(printf %02d $((i * 5 % 60))):00Z" "$f"
    echo "file '$f'" >> "$dir/concat.txt"
done
"$qnplay" index "$dir/cam1" --db "$dir/catalogue.sqlite" > /dev/null

best() { sort -n | head -1; }
timed() {  # timed OUT COMMAND...: wall seconds of one run
    local out=$1; shift
    rm -f "$out" "$out.manifest.json" "$out.manifest.json.sig"
    /usr/bin/time -f %e -o "$dir/time.txt" "$@" > /dev/null
    tail -1 "$dir/time.txt"
}
for run in $(seq "$runs"); do
    timed "$dir/concat.mkv" ffmpeg -nostdin -loglevel error -f concat -safe 0 -i "$dir/concat.txt" -c copy "$dir/concat.mkv"
done | best > "$dir/ffmpeg.txt"
# The same without Matroska's CRC-32 of every cluster, which the export leaves out too.
for run in $(seq "$runs"); do
    timed "$dir/concat.mkv" ffmpeg -nostdin -loglevel error -f concat -safe 0 -i "$dir/concat.txt" -c copy -write_crc32 0 \
        "$dir/concat.mkv"
done | best > "$dir/ffmpeg-nocrc.txt"
for run in $(seq "$runs"); do
    timed "$dir/export.mkv" "$qnplay" export "$dir/cam1" cam1 "2024-05-17 10:00:00" "2024-05-17 11:00:00" "$dir/export.mkv" \
        --db "$dir/catalogue.sqlite"
done | best > "$dir/qnplay.txt"
pictures=$(grep -m1 '"count":' "$dir/export.mkv.manifest.json" | tr -dc 0-9)
printf 'files 12 x 5 min 1080p, %s MB in all; export %s MB, %s pictures\n' \
    "$(du -cm "$dir"/cam1/*.mp4 | tail -1 | cut -f1)" "$(du -m "$dir/export.mkv" | cut -f1)" "$pictures"
printf 'ffmpeg -f concat -c copy  %6.2f s (best of %s)\n' "$(cat "$dir/ffmpeg.txt")" "$runs"
printf '  with -write_crc32 0      %6.2f s (best of %s)\n' "$(cat "$dir/ffmpeg-nocrc.txt")" "$runs"
printf 'qnplay export + manifest  %6.2f s (best of %s)\n' "$(cat "$dir/qnplay.txt")" "$runs"
awk -v a="$(cat "$dir/qnplay.txt")" -v b="$(cat "$dir/ffmpeg.txt")" -v c="$(cat "$dir/ffmpeg-nocrc.txt")" \
    'BEGIN { printf "ratio                     %6.2f x\n  to the one without CRC   %6.2f x\n", a / b, a / c }'

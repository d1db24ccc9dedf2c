#!/usr/bin/env bash
# Motion search against a full decode, in one run on the same machine:
#   bench/motion.sh [DIR]
# makes (once, into DIR, default build/bench-media) a 1080p25 minute of a still, noisy
# scene with a keyframe every 2 s where a box crosses the region twice (20-23 s, 44-46.5 s),
# then times `qnplay motion` on it against `ffmpeg -threads 2 -i FILE -f null -` (the full
# decode a naive search needs), and the search on bench/make-clip.sh's clip, where the whole
# picture moves, and two files searched one after another against two at once. QNPLAY selects
# the qnplay binary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/bench-media}
qnplay=${QNPLAY:-$root/build/bin/qnplay}
[ -x "$qnplay" ] || { echo "motion.sh: no qnplay at $qnplay (run make build, or set QNPLAY)" >&2; exit 1; }
mkdir -p "$dir"
events="$dir/motion_events_1080p.264"
if [ ! -s "$events" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "smptehdbars=size=1920x1080:rate=25:duration=60" \
        -f lavfi -i "color=c=white:size=160x320:rate=25" \
        -filter_complex "[0][1]overlay=x='400+(t-20-24*gte(t,44))*300':y=400:enable='between(t,20,23)+between(t,44,46.5)',noise=alls=5:allf=t[v]" \
        -map "[v]" -t 60 -c:v libx264 -preset veryfast -profile:v main -bf 0 -pix_fmt yuv420p \
        -b:v 4M -maxrate 4.4M -bufsize 8M -g 50 -keyint_min 50 -sc_threshold 0 -f h264 "$events.tmp"
    mv "$events.tmp" "$events"
fi
clip="$dir/clip_1080p.264"
bash "$root/bench/make-clip.sh" "$clip" 60

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }

best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a ? b : a) }'; }

# The region: where the box crosses, x 600..1500, y 300..800. Three times in turn, the best of
# each: a shared machine's load then weighs on both alike.
search="" full=""
for _ in 1 2 3; do
    start=$(now)
    hits=$("$qnplay" motion "$events" 600 300 900 500 --stats 2>"$dir/motion.stats")
    search=$(best "$search" "$(calc "$(now) - $start")")
    start=$(now)
    ffmpeg -nostdin -hide_banner -loglevel error -threads 2 -i "$events" -f null -
    full=$(best "$full" "$(calc "$(now) - $start")")
done
echo "events clip: $events"
echo "hits (from, to, peak):"
echo "$hits"
echo "tiers: $(cat "$dir/motion.stats")"
echo "search ${search} s, ffmpeg -threads 2 full decode ${full} s: $(calc "$full / $search" 1)x faster (goal 5x)"

start=$(now)
"$qnplay" motion "$clip" 600 300 900 500 --stats >/dev/null 2>"$dir/motion.stats"
moving=$(calc "$(now) - $start")
echo "moving clip: $clip: search ${moving} s for 60 s of video, $(calc "60 / $moving" 1)x real time; tiers: $(cat "$dir/motion.stats")"

# Two files of a channel: searched one after another, or two at once (as the review window
# could, with a worker per file). Best of three each.
one="" two=""
for _ in 1 2 3; do
    start=$(now)
    "$qnplay" motion "$events" 600 300 900 500 >/dev/null
    "$qnplay" motion "$events" 600 300 900 500 >/dev/null
    one=$(best "$one" "$(calc "$(now) - $start")")
    start=$(now)
    "$qnplay" motion "$events" 600 300 900 500 >/dev/null &
    "$qnplay" motion "$events" 600 300 900 500 >/dev/null
    wait
    two=$(best "$two" "$(calc "$(now) - $start")")
done
echo "two files: one after another ${one} s, two at once ${two} s on $(nproc) cores"

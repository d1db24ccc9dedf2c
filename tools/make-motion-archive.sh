#!/usr/bin/env bash
# Makes a recorder's archive of four channels, ten minutes each from 2024-05-17 10:00:00, into
# OUTDIR/chNN/: two MP4 files of five minutes per channel (the second created where the first
# ends), 320x180 at 10 fps, a still and noisy scene where 30x30 boxes move at known times,
# inside the region x 50..190, y 30..140 or beside it (x 260 on). ch03 has a keyframe every
# 10 s, the others every 2 s. The events, in seconds from 10:00:00:
#   ch01 inside 60-64, 297-303 (over its file boundary), 500-504; beside 120-125
#   ch02 inside 30-33, 400-405; beside 200-206
#   ch03 inside 580-585; beside 100-110
#   ch04 inside 250-252.5; beside 450-455
set -euo pipefail
out=${1:?usage: make-motion-archive.sh OUTDIR}

inside() {  # START END: a box crossing the region from left to right
    echo "overlay=x='60+(t+OFF-$1)*90/($2-$1)':y=60:enable='between(t+OFF,$1,$2)'"
}
beside() {  # START END: a box falling beside the region
    echo "overlay=x=270:y='(t+OFF-$1)*140/($2-$1)':enable='between(t+OFF,$1,$2)'"
}

make() {  # make CHANNEL GOP PART EVENT...: part 0 or 1 of the channel, only when missing
    local channel=$1 gop=$2 part=$3; shift 3
    local off=$((part * 300)) name="$out/$channel/${channel}_$(printf '1000%02d' $((part * 5))).mp4"
    [ -s "$name" ] && return 0
    mkdir -p "$out/$channel"
    local graph="[0]null[v0]" n=0 inputs=()
    for event in "$@"; do
        inputs+=(-f lavfi -i "color=c=white:size=30x30:rate=10")
        n=$((n + 1))
        graph+=";[v$((n - 1))][$n]${event//OFF/$off}[v$n]"
    done
    graph+=";[v$n]noise=alls=12:allf=t[v]"
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "smptehdbars=size=320x180:rate=10:duration=300" \
        "${inputs[@]}" -filter_complex "$graph" -map "[v]" -t 300 -pix_fmt yuv420p \
        -c:v libx264 -preset ultrafast -b:v 150k -bf 0 -g "$gop" -keyint_min "$gop" -sc_threshold 0 \
        -metadata creation_time="2024-05-17T10:0$((part * 5)):00Z" -f mp4 "$name.tmp"
    mv "$name.tmp" "$name"
}

for part in 0 1; do
    make ch01 20 $part "$(inside 60 64)" "$(inside 297 303)" "$(inside 500 504)" "$(beside 120 125)" &
    make ch02 20 $part "$(inside 30 33)" "$(inside 400 405)" "$(beside 200 206)" &
    make ch03 100 $part "$(inside 580 585)" "$(beside 100 110)" &
    make ch04 20 $part "$(inside 250 252.5)" "$(beside 450 455)" &
done
wait
for f in "$out"/ch0[1-4]/ch0[1-4]_1000{00,05}.mp4; do [ -s "$f" ] || { echo "make-motion-archive.sh: $f not made" >&2; exit 1; }; done

#!/usr/bin/env bash
# Makes the recordings the motion search tests look through, with the ffmpeg command, into
# OUTDIR: 40 s of a still, noisy 320x240 scene where, seen from the region x 20..170,
# y 40..190, a box crosses it (in it from 4.5 s to 9 s), a small box creeps inside it (13 s
# to 17 s), a box moves outside it (20 s to 26 s) and the light rises slowly (28 s to 38 s).
# Twice: raw H.264 with a keyframe every 2 s, and MP4 with B-frames and a keyframe every 10 s.
set -euo pipefail
out=${1:?usage: make-motion-media.sh OUTDIR}
mkdir -p "$out"
cd "$out"

scene="[0][1]overlay=x='-30+(t-4)*40':y=90:enable='between(t,4,9.5)'[a];
[a][2]overlay=x='40+(t-13)*10':y=100:enable='between(t,13,17)'[b];
[b][3]overlay=x=230:y='(t-20)*40':enable='between(t,20,26)'[c];
[c]eq=brightness='if(between(t,28,38),(t-28)*0.03,if(gt(t,38),0.3,0))':eval=frame,noise=alls=12:allf=t[v]"

make() {  # make NAME ENCODER-OPTIONS...: only when NAME is missing; written atomically
    local name=$1; shift
    [ -s "$name" ] && return 0
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "smptehdbars=size=320x240:rate=25:duration=40" \
        -f lavfi -i "color=c=white:size=30x50:rate=25" \
        -f lavfi -i "color=c=black:size=14x14:rate=25" \
        -f lavfi -i "color=c=yellow:size=30x30:rate=25" \
        -filter_complex "$scene" -map "[v]" -t 40 -pix_fmt yuv420p "$@" "tmp.$name"
    mv "tmp.$name" "$name"
}

make motion_k2.264 -c:v libx264 -preset ultrafast -bf 0 -g 50 -f h264
make motion_k10.mp4 -c:v libx264 -preset superfast -bf 2 -g 250 -keyint_min 250 -sc_threshold 0 -f mp4

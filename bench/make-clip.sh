#!/usr/bin/env bash
# Makes the benchmark recording: raw 1080p25 H.264 at about 4 Mbit/s, a keyframe every 2 s,
# no B-frames (as recorders write it), with light sensor-like noise so that pictures are not
# trivially small. GOP=PICTURES sets another keyframe distance. With --big, also a file of about 4 GB made by
# concatenating the clip, for seeks that must not depend on the file's size.
set -euo pipefail
out=${1:?usage: make-clip.sh OUT.264 [SECONDS] [--big]}
seconds=${2:-60}
if [ ! -s "$out" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "testsrc2=size=1920x1080:rate=25,noise=alls=5:allf=t" -t "$seconds" \
        -c:v libx264 -preset veryfast -profile:v main -bf 0 -pix_fmt yuv420p \
        -b:v 4M -maxrate 4.4M -bufsize 8M -g "${GOP:-50}" -keyint_min "${GOP:-50}" -sc_threshold 0 \
        -f h264 "$out.tmp"
    mv "$out.tmp" "$out"
fi
if [ "${3:-}" = "--big" ]; then
    big="${out%.264}_4g.264"
    if [ ! -s "$big" ]; then
        size=$(stat -c %s "$out")
        copies=$(( (4 * 1024 * 1024 * 1024 + size - 1) / size ))
        for _ in $(seq "$copies"); do cat "$out"; done > "$big.tmp"
        mv "$big.tmp" "$big"
    fi
    echo "$big"
fi

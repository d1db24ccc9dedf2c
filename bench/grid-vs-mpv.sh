#!/usr/bin/env bash
# Four 1080p25 channels in the review window's 2x2 grid beside mpv playing the same files in
# four windows with pictures of the same size, each on a headless X server of its own: CPU
# (user + system time of the processes over wall time; 1.0 is one core) and dropped pictures;
# and the grid's worst gaps, between a view's picture and the clock and between the views.
#   bench/grid-vs-mpv.sh [SECONDS]    playing time measured, 600 (ten minutes) unless given
# Each channel is a row of one-minute MP4 files (the bench clip, remuxed with the recorder's
# start as creation time), the four rows starting 7 s apart.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
orvane=${ORVANE:-$root/build/bin/orvane}
seconds=${1:-600}
warmup=15
[ -x "$orvane" ] || { echo "grid-vs-mpv.sh: no orvane at $orvane (run make build, or set ORVANE)" >&2; exit 1; }
for tool in mpv Xvfb ffmpeg python3; do
    command -v "$tool" >/dev/null || { echo "grid-vs-mpv.sh: $tool is needed" >&2; exit 1; }
done

media=$root/build/bench-media
mkdir -p "$media"
bash "$root/bench/make-clip.sh" "$media/clip1080.264" 60
dir=$media/grid
files=$(( (seconds + warmup + 60 + 59) / 60 ))
t0=$(date -u -d "2024-05-01 10:00:00" +%s)
for c in 1 2 3 4; do
    mkdir -p "$dir/ch0$c"
    for f in $(seq 0 $((files - 1))); do
        out=$dir/ch0$c/ch0${c}_$(printf %02d "$f").mp4
        [ -s "$out" ] && continue
        created=$(date -u -d "@$((t0 + c * 7 + f * 60))" +%Y-%m-%dT%H:%M:%SZ)
        ffmpeg -nostdin -hide_banner -loglevel error -y -framerate 25 -i "$media/clip1080.264" -c copy \
            -metadata creation_time="$created" "$out.tmp.mp4"
        mv "$out.tmp.mp4" "$out"
    done
done
at=$(date -u -d "@$((t0 + 30))" "+%Y-%m-%d %H:%M:%S")

tmp=$(mktemp -d)
xpids=()
cleanup() {
    for p in "${xpids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT

# A headless X server of its own, as $display.
xserver() {
    local fd=$tmp/display.$RANDOM
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fd" >/dev/null 2>&1 &
    xpids+=($!)
    for _ in $(seq 100); do [ -s "$fd" ] && break; sleep 0.1; done
    display=":$(cat "$fd")"
}

ticks() {  # user + system clock ticks of the processes
    local sum=0 p
    for p in "$@"; do
        set -- $(sed 's/.*) //' "/proc/$p/stat")
        sum=$((sum + ${12} + ${13}))
    done
    echo "$sum"
}
hz=$(getconf CLK_TCK)
cpu() {  # cpu PIDS...: the processes' CPU over `seconds` after the warm-up
    sleep "$warmup"
    local a b start end
    a=$(ticks "$@"); start=$(date +%s.%N)
    sleep "$seconds"
    b=$(ticks "$@"); end=$(date +%s.%N)
    python3 -c "print('%.2f' % (($b - $a) / $hz / ($end - $start)))"
}

# Orvane: the review window over the folder at a moment, its grid of four playing.
xserver
DISPLAY=$display QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy XDG_DATA_HOME=$tmp/data \
    QT_LOGGING_RULES="orvane.trace=true" "$orvane" "$dir" --at "$at" 2>"$tmp/orvane.log" &
opid=$!
ocpu=$(cpu "$opid")
kill -TERM "$opid"
wait "$opid" || true
line=$(grep -o 'grid: dropped.*' "$tmp/orvane.log" | tail -1)
size=$(grep -o 'grid: view [0-9]*x[0-9]*' "$tmp/orvane.log" | tail -1 | grep -o '[0-9]*x[0-9]*' || true)
size=${size:-384x216}

# mpv: each channel's files as a play list in a window of the views' picture size.
xserver
mpids=()
for c in 1 2 3 4; do
    DISPLAY=$display mpv --no-config --vo=x11 --ao=null --hwdec=no --really-quiet --no-border \
        --geometry="$size+$(( (c - 1) % 2 * 960 ))+$(( (c - 1) / 2 * 540 ))" --autofit-larger="$size" \
        --input-ipc-server="$tmp/mpv$c" "$dir"/ch0$c/*.mp4 &
    mpids+=($!)
done
mcpu=$(cpu "${mpids[@]}")
mdropped=0
for c in 1 2 3 4; do
    n=$(python3 - "$tmp/mpv$c" <<'PY'
import json, socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); f = s.makefile("rwb")
total = 0
for i, prop in enumerate(["frame-drop-count", "decoder-frame-drop-count"]):
    f.write((json.dumps({"command": ["get_property", prop], "request_id": i + 1}) + "\n").encode()); f.flush()
    reply = {}
    while reply.get("request_id") != i + 1:
        reply = json.loads(f.readline())
    total += int(reply.get("data") or 0)
f.write(b'{"command": ["quit"]}\n'); f.flush()
print(total)
PY
)
    mdropped=$((mdropped + n))
done
wait "${mpids[@]}" 2>/dev/null || true

echo "four 1080p25 channels, ${seconds} s of playing after ${warmup} s, pictures of ${size}"
echo "orvane grid: cpu ${ocpu}  ${line#grid: }"
echo "mpv x4:      cpu ${mcpu}  dropped ${mdropped}"
python3 -c "print('cpu ratio orvane/mpv: %.2f' % ($ocpu / $mcpu))"

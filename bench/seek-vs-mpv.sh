#!/usr/bin/env bash
# Exact seeks beside mpv's precise ones (--hr-seek=yes): the same twenty times of one file,
# each timed until the picture of that time is shown, paused; median and worst of each.
#   bench/seek-vs-mpv.sh FILE...
# Makes the 1080p bench clip and one with a keyframe every 10 s when no FILE is given.
# mpv cannot seek a raw stream to a time (it warns that the stream has no timestamps; with
# --start it shows nothing at all), so for a raw stream it seeks the same pictures copied
# into Matroska, and qnplay is timed on both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
qnplay=${QNPLAY:-$root/build/bin/qnplay}
[ -x "$qnplay" ] || { echo "seek-vs-mpv.sh: no qnplay at $qnplay (run make build, or set QNPLAY)" >&2; exit 1; }
command -v mpv >/dev/null || { echo "seek-vs-mpv.sh: mpv is needed (apt-get install mpv)" >&2; exit 1; }
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
    media=$root/build/bench-media
    mkdir -p "$media"
    bash "$root/bench/make-clip.sh" "$media/clip1080.264" 60
    GOP=250 bash "$root/bench/make-clip.sh" "$media/clip1080_gop10.264" 60
    files=("$media/clip1080.264" "$media/clip1080_gop10.264")
fi

# mpv through its JSON socket: a seek is done when playback restarts at the new place.
mpv_seeks() {
    local file=$1 duration=$2 sock
    sock=$(mktemp -u)
    mpv --no-config --pause --vo=null --ao=null --hr-seek=yes --keep-open=yes \
        --input-ipc-server="$sock" "$file" >/dev/null 2>&1 &
    local pid=$!
    python3 - "$sock" "$duration" <<'PY'
import json, socket, sys, time
path, duration = sys.argv[1], float(sys.argv[2])
for _ in range(200):
    try:
        s = socket.socket(socket.AF_UNIX); s.connect(path); break
    except OSError:
        time.sleep(0.05)
f = s.makefile("rwb")
def wait_restart():
    for line in f:
        if json.loads(line).get("event") == "playback-restart":
            return
def get(prop):
    f.write((json.dumps({"command": ["get_property", prop], "request_id": 1}) + "\n").encode()); f.flush()
    reply = {}
    while reply.get("request_id") != 1:
        reply = json.loads(f.readline())
    return reply.get("data") if reply.get("error") == "success" else None
# Loaded once it has a position.
while get("time-pos") is None:
    time.sleep(0.05)
runs, exact = [], 0
for i in range(20):
    t = (((i * 7) % 20) + 0.5) / 20.0 * duration
    start = time.monotonic()
    f.write((json.dumps({"command": ["seek", t, "absolute+exact"]}) + "\n").encode()); f.flush()
    wait_restart()
    runs.append((time.monotonic() - start) * 1000)
    exact += abs((get("time-pos") or -1) - t) < 0.04
runs.sort()
print("%.1f %.1f %d" % ((runs[9] + runs[10]) / 2, runs[-1], exact))
f.write(b'{"command": ["quit"]}\n'); f.flush()
PY
    wait "$pid" 2>/dev/null || true
}

# One line: qnplay on `file`, mpv on `theirs` (the same pictures).
ours_vs_mpv() {
    local file=$1 theirs=$2 ours median worst exact duration mpv_median mpv_worst mpv_exact
    ours=$("$qnplay" bench "$file" seek_ms)
    median=$(awk '{ print $2 }' <<<"$ours")
    worst=$(awk '{ print $5 }' <<<"$ours")
    exact=$(awk '{ print $7 }' <<<"$ours")
    duration=$("$qnplay" info "$file" | awk -F= '$1 == "duration_s" { split($2, d, " "); print d[1] }')
    read -r mpv_median mpv_worst mpv_exact < <(mpv_seeks "$theirs" "$duration")
    printf '%-28s %14s ms (%s/20 exact) %14s ms (%s/20 exact) %8s\n' "$(basename "$file")" "$median / $worst" \
        "$exact" "$mpv_median / $mpv_worst" "$mpv_exact" "$(awk "BEGIN { printf \"%.2f\", $median / $mpv_median }")"
}

printf '%-28s %36s %36s %8s\n' file "qnplay median / worst" "mpv median / worst" ratio
for file in "${files[@]}"; do
    if "$qnplay" info "$file" | grep -qx 'format=h264'; then
        fps=$("$qnplay" info "$file" | awk -F= '$1 == "fps" { print $2 }')
        mkv="${file%.*}.mkv"
        [ -s "$mkv" ] || ffmpeg -nostdin -hide_banner -loglevel error -y -r "$fps" -i "$file" -c copy "$mkv"
        ours_vs_mpv "$file" "$mkv"
        ours_vs_mpv "$mkv" "$mkv"
    else
        ours_vs_mpv "$file" "$file"
    fi
done

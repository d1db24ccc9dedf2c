#!/usr/bin/env bash
# Backward play at 1x beside forward play and beside mpv's (--play-dir=backward), in one run:
# 20 s of media from the same stretch of a 1080p25 recording with a keyframe every 10 s, each
# player pinned (taskset) to 2 and then 4 cores, ROUNDS rounds (3), medians. Per run: pictures
# shown and dropped as late, the longest gap between two pictures once the first is out
# (qnplay; mpv reports its dropped and delayed pictures), CPU seconds of the whole process and
# its peak memory (wait4's rusage). qnplay plays into its 558 x 393 panel stand-in, so backward
# play holds pictures at that size; mpv's null output takes every picture at 1920 x 1080.
#   bench/reverse.sh [FILE.264]      CPUS=8 (the first core used), ROUNDS=3
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
qnplay=${QNPLAY:-$root/build/bin/qnplay}
[ -x "$qnplay" ] || { echo "reverse.sh: no qnplay at $qnplay (run make build, or set QNPLAY)" >&2; exit 1; }
command -v mpv >/dev/null || { echo "reverse.sh: mpv is needed (apt-get install mpv)" >&2; exit 1; }
file=${1:-}
if [ -z "$file" ]; then
    mkdir -p "$root/build/bench-media"
    file=$root/build/bench-media/clip1080_gop10.264
    GOP=250 bash "$root/bench/make-clip.sh" "$file" 60
fi
# mpv cannot seek a raw stream to a time: it plays the same pictures copied into Matroska.
mkv="${file%.*}.mkv"
[ -s "$mkv" ] || ffmpeg -nostdin -hide_banner -loglevel error -y -r 25 -i "$file" -c copy "$mkv"

python3 - "$qnplay" "$file" "$mkv" "${CPUS:-8}" "${ROUNDS:-3}" <<'PY'
import json, os, re, socket, statistics, subprocess, sys, tempfile, time

qnplay, raw, mkv, first, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
info = subprocess.run([qnplay, "info", raw], capture_output=True, text=True).stdout
duration = float(re.search(r"duration_s=([0-9.]+)", info).group(1))
# The same 20 s as qnplay's bench: from a quarter forwards, from three quarters backwards.
a, b, span = duration * 0.25, duration * 0.75, 20

def run(cmd, talk=None):
    """Runs cmd to its end; its CPU seconds, peak RSS in MB, and what talk() returned."""
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    said = talk(p) if talk else p.stdout.read()
    _, _, ru = os.wait4(p.pid, 0)
    return ru.ru_utime + ru.ru_stime, ru.ru_maxrss / 1024, said, time.monotonic() - start

def ours(cores, backward):
    figure = "backward_1x" if backward else "forward_1x"
    cpu, rss, out, _ = run(["taskset", "-c", cores, qnplay, "bench", raw, figure])
    m = re.search(r"(\d+) shown, (\d+) dropped, first after ([0-9.]+) ms, then longest gap ([0-9.]+) ms", out)
    return {"cpu": cpu, "rss": rss, "shown": int(m.group(1)), "dropped": int(m.group(2)),
            "first": float(m.group(3)), "gap": float(m.group(4))}

def mpv(cores, backward):
    sock = tempfile.mktemp()
    where = ["--play-dir=backward", f"--start={b}", f"--end={b - span}"] if backward else [f"--start={a}", f"--end={a + span}"]
    cmd = ["taskset", "-c", cores, "mpv", "--no-config", "--vo=null", "--ao=null", "--keep-open=yes",
           f"--input-ipc-server={sock}"] + where + [mkv]
    def talk(p):
        for _ in range(400):
            try:
                s = socket.socket(socket.AF_UNIX); s.connect(sock); break
            except OSError:
                time.sleep(0.05)
        f = s.makefile("rwb")
        def get(prop):
            f.write((json.dumps({"command": ["get_property", prop], "request_id": 7}) + "\n").encode()); f.flush()
            while True:
                r = json.loads(f.readline())
                if r.get("request_id") == 7:
                    return r.get("data")
        while get("eof-reached") is not True:
            time.sleep(0.1)
        said = {k: get(k) or 0 for k in ("frame-drop-count", "decoder-frame-drop-count", "vo-delayed-frame-count")}
        f.write(b'{"command": ["quit"]}\n'); f.flush()
        return said
    cpu, rss, said, wall = run(cmd, talk)
    return {"cpu": cpu, "rss": rss, "dropped": said["frame-drop-count"] + said["decoder-frame-drop-count"],
            "delayed": said["vo-delayed-frame-count"], "wall": wall}

print(f"{os.path.basename(raw)}: {duration:.0f} s, {span} s of media from {a:.0f} s forwards / {b:.0f} s backwards, "
      f"{rounds} rounds, medians")
print(f"{'cores':>5} {'player':<24} {'shown':>6} {'dropped':>8} {'gap ms':>7} {'first ms':>9} {'CPU s':>6} {'peak MB':>8}")
for n in (2, 4):
    cores = f"{first}-{first + n - 1}"
    runs = {k: [] for k in ("qnplay forward", "qnplay backward", "mpv forward", "mpv backward")}
    for _ in range(rounds):
        runs["qnplay forward"].append(ours(cores, False))
        runs["qnplay backward"].append(ours(cores, True))
        runs["mpv forward"].append(mpv(cores, False))
        runs["mpv backward"].append(mpv(cores, True))
    for name, rs in runs.items():
        med = lambda k: statistics.median(r[k] for r in rs) if k in rs[0] else None
        fmt = lambda v, spec: format(v, spec) if v is not None else "-"
        print(f"{n:>5} {name:<24} {fmt(med('shown'), '>6.0f')} {fmt(med('dropped'), '>8.0f')} {fmt(med('gap'), '>7.1f')} "
              f"{fmt(med('first'), '>9.1f')} {med('cpu'):>6.2f} {med('rss'):>8.1f}"
              + (f"   (delayed {med('delayed'):.0f}, wall {med('wall'):.1f} s)" if name.startswith("mpv") else ""))
PY

#!/usr/bin/env bash
# Indexing raw streams: `qnplay index` against `ffprobe -show_packets -select_streams v` over
# the same files, both from the page cache (each run once before it is timed), wall and CPU
# seconds. The files are a recorder export with vendor headers and sound, repeated to 20 files
# of about 18 MB; without ../shared/testdata, a made 640x360 raw stream instead.
#   bench/index-speed.sh [DIR]    (DIR: where the files are made, build/bench-media/index)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
qnplay=${QNPLAY:-$root/build/bin/qnplay}
dir=${1:-$root/build/bench-media/index}
[ -x /usr/bin/time ] || { echo "index-speed.sh: needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
[ -x "$qnplay" ] || { echo "index-speed.sh: build first (make build)" >&2; exit 1; }
export LC_ALL=C
mkdir -p "$dir/files"
source=$root/../shared/testdata/dvr/xm_nvr_sub_640x360.h264
if [ ! -s "$source" ]; then
    source=$dir/made.264
    [ -s "$source" ] || ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=640x360:rate=25 \
        -t 16 -c:v libx264 -preset ultrafast -g 50 -f h264 "$source"
fi
for i in $(seq -w 1 20); do
    f=$dir/files/ch01_$i.h264
    [ -s "$f" ] || for _ in $(seq 40); do cat "$source"; done > "$f"
done
mb=$(du -cm "$dir"/files/*.h264 | tail -1 | cut -f1)

probe() { for f in "$dir"/files/*.h264; do ffprobe -v error -show_packets -select_streams v "$f" 2>/dev/null; done > /dev/null; }
index() { rm -f "$dir/bench.sqlite"*; "$qnplay" index "$dir/files" --db "$dir/bench.sqlite" > /dev/null; }
measure() {  # measure NAME FUNCTION: wall and CPU seconds of the second of two runs
    "$2"
    local out
    out=$( { /usr/bin/time -f "%e %U %S" bash -c "$(declare -f "$2"); dir='$dir'; qnplay='$qnplay'; $2" ; } 2>&1 | tail -1)
    read -r wall user sys <<< "$out"
    echo "$1 $wall $(echo "$user + $sys" | bc)"
}
read -r _ pw pc <<< "$(measure ffprobe probe)"
read -r _ iw ic <<< "$(measure index index)"
printf 'files: 20 raw streams, %s MB\n' "$mb"
printf '%-34s %8s %8s\n' "" "wall s" "cpu s"
printf '%-34s %8s %8s\n' "ffprobe -show_packets -select_streams v" "$pw" "$pc"
printf '%-34s %8s %8s\n' "qnplay index" "$iw" "$ic"
printf 'ratio (ffprobe / qnplay index): wall %.1fx, cpu %.1fx\n' "$(echo "$pw / $iw" | bc -l)" "$(echo "$pc / $ic" | bc -l)"

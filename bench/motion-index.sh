#!/usr/bin/env bash
# The motion index against the best way the ffmpeg command decodes the same files, in one run
# on the same pinned cores:
#   bench/motion-index.sh [DIR]
# makes (once, into DIR, default build/bench-media) four archives of four channels, two files
# of a minute each per channel (the second created where the first ends), of a still, noisy
# scene at 25 fps where boxes move at known times: 1920x1080 and 640x360, a keyframe every 2 s
# and every 10 s. For each it times `qnplay index DIR --motion` into a fresh catalogue against
# two full decodes of the same files by ffmpeg (`-threads 0`, one file after another, and a
# file per core side by side with `-threads 1`), each pinned with taskset to CORES (default
# 2-5, or every core of a smaller machine), the median of ROUNDS (3), with the peak of the
# summed resident memory of all its processes (each round runs every command once, in turn);
# then `qnplay find` from the index (the first
# time, and again once what it searched is kept), and checks that every movement is found.
# Last, a day (and a week) of 9 channels made of the 640x360 files' rows, to time a search over
# it from the index and its memory. QNPLAY selects the qnplay binary; ARCHIVES the archives
# (default: all four, e.g. ARCHIVES="1080p-g10 1080p-g2"); BASELINE another qnplay binary
# whose index is timed in the same rounds, for a before and after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/bench-media}
qnplay=${QNPLAY:-$root/build/bin/qnplay}
[ -x "$qnplay" ] || { echo "motion-index.sh: no qnplay at $qnplay (run make build, or set QNPLAY)" >&2; exit 1; }
baseline=${BASELINE:-}
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "motion-index.sh: no qnplay at BASELINE=$baseline" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "motion-index.sh: needs the sqlite3 command (scripts/packages.txt)" >&2; exit 1; }
mkdir -p "$dir"
ncores=$(nproc --all)
cores=${CORES:-$([ "$ncores" -ge 6 ] && echo 2-5 || echo "0-$((ncores - 1))")}
rounds=${ROUNDS:-3}
count=$(taskset -c "$cores" nproc)

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a ? b : a) }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs a command pinned to the cores in a process group of its own; prints its wall seconds
# and the peak of the summed resident memory of its processes (MB), sampled every 20 ms.
measure() {
    local start pid peak=0 rss
    start=$(now)
    setsid taskset -c "$cores" "$@" >/dev/null &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        rss=$(ps -o rss= -g "$pid" 2>/dev/null | awk '{ s += $1 } END { print s + 0 }')
        [ "$rss" -gt "$peak" ] && peak=$rss
        sleep 0.02
    done
    wait "$pid"
    echo "$(calc "$(now) - $start") $(calc "$peak / 1024" 0)"
}

medians() {  # "SECONDS MB"...: the median of each
    printf '%s\n' "$@" | awk '{ print $1 }' | median | tr '\n' ' '
    printf '%s\n' "$@" | awk '{ print $2 }' | median
}

# The two ffmpeg decodes of FILES, the index of ARCHIVE into DB and with BASELINE into its
# .baseline.sqlite, a round of each in turn, so that a machine whose load changes weighs on
# all alike: a line of median seconds and MB each (the baseline's empty without one).
measure_all() {  # ARCHIVE DB FILES...
    local a=$1 db=$2 serial=() parallel=() index=() base=() i
    shift 2
    for ((i = 0; i < rounds; i++)); do
        serial+=("$(measure bash -c 'ffmpeg_serial "$@"' _ "$@")")
        parallel+=("$(measure bash -c 'ffmpeg_parallel "$@"' _ "$@")")
        index+=("$(measure bash -c 'index_fresh "$@"' _ "$a" "$db")")
        [ -n "$baseline" ] && base+=("$(measure bash -c 'index_fresh "$@"' _ "$a" "${db%.sqlite}.baseline.sqlite" "$baseline")")
    done
    medians "${serial[@]}"
    medians "${parallel[@]}"
    medians "${index[@]}"
    if [ -n "$baseline" ]; then medians "${base[@]}"; else echo; fi
}

# How the index of DB answers: the row's find times and movements, as `found QNPLAY DB NAME`.
found() {
    local start answer again find1 find2
    start=$(now)
    answer=$("$1" find "$2" $x $y $rw $rh 2>/dev/null)
    find1=$(calc "$(now) - $start" 3)
    start=$(now)
    again=$("$1" find "$2" $x $y $rw $rh 2>/dev/null)
    find2=$(calc "$(now) - $start" 3)
    [ "$answer" = "$again" ] || echo "motion-index.sh: $3: the kept answer differs" >&2
    printf '%7ss %7ss %s of %s found, %s lines\n' "$find1" "$find2" "$(matched "$answer")" "$(expected | wc -l)" \
        "$(grep -c . <<<"$answer")"
}

ffmpeg_serial() { for f in "$@"; do ffmpeg -nostdin -hide_banner -loglevel error -threads 0 -i "$f" -f null -; done; }
ffmpeg_parallel() {
    printf '%s\0' "$@" | xargs -0 -P "$count" -I{} ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i {} -f null -
}
index_fresh() { rm -f "$2"*; "${3:-$qnplay}" index "$1" --motion --db "$2"; }
export -f ffmpeg_serial ffmpeg_parallel index_fresh
export qnplay count

# Boxes of a tenth of the picture's height: EVENTS are START:END:INSIDE (1: crossing the region,
# the picture's left half; 0: falling in its right quarter). Times from the channel's start.
events_of() {
    case $1 in
        ch01) echo "5:9:1 33:35:1 58:63:1 80:86:0 101:104:1" ;;  # 58-63 over the file boundary
        ch02) echo "13:15:1 44:50:0 72:74:1 95:99:1" ;;          # 13-15 between two keyframes 10 s apart
        ch03) echo "21:27:0 66:68:1 115:118:1" ;;
        ch04) echo "2:6:0 25:28:1 50:52:1 90:96:0" ;;
    esac
}

make_file() {  # OUT WIDTH HEIGHT GOP CHANNEL PART
    local out=$1 w=$2 h=$3 gop=$4 channel=$5 part=$6
    [ -s "$out" ] && return 0
    local off=$((part * 60)) box=$((h / 10)) graph="[0]null[v0]" n=0 inputs=() rate=4M
    [ "$w" -lt 1000 ] && rate=800k
    for e in $(events_of "$channel"); do
        IFS=: read -r a b in <<<"$e"
        inputs+=(-f lavfi -i "color=c=white:size=${box}x${box}:rate=25")
        n=$((n + 1))
        if [ "$in" = 1 ]; then
            graph+=";[v$((n - 1))][$n]overlay=x='$((w / 10))+(t+$off-$a)*$((w * 3 / 10))/($b-$a)':y=$((h * 4 / 10)):enable='between(t+$off,$a,$b)'[v$n]"
        else
            graph+=";[v$((n - 1))][$n]overlay=x=$((w * 8 / 10)):y='(t+$off-$a)*$((h * 8 / 10))/($b-$a)':enable='between(t+$off,$a,$b)'[v$n]"
        fi
    done
    graph+=";[v$n]noise=alls=6:allf=t[v]"
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "smptehdbars=size=${w}x${h}:rate=25:duration=60" \
        "${inputs[@]}" -filter_complex "$graph" -map "[v]" -t 60 -pix_fmt yuv420p \
        -c:v libx264 -preset veryfast -profile:v main -bf 0 -b:v $rate -maxrate $rate -bufsize $rate \
        -g $((gop * 25)) -keyint_min $((gop * 25)) -sc_threshold 0 \
        -metadata creation_time="2024-05-17T10:0${part}:00Z" -f mp4 "$out.tmp"
    mv "$out.tmp" "$out"
}

make_archive() {  # NAME WIDTH HEIGHT GOP
    local a="$dir/motion-index-$1" jobs=0
    for channel in ch01 ch02 ch03 ch04; do
        mkdir -p "$a/$channel"
        for part in 0 1; do
            make_file "$a/$channel/${channel}_10${part}000.mp4" "$2" "$3" "$4" "$channel" "$part" &
            jobs=$((jobs + 1))
            [ $((jobs % 4)) -eq 0 ] && wait
        done
    done
    wait
}

# The movements inside the region, as find should give them (seconds from 10:00:00).
expected() {
    for channel in ch01 ch02 ch03 ch04; do
        for e in $(events_of "$channel"); do
            IFS=: read -r a b in <<<"$e"
            [ "$in" = 1 ] && echo "$channel $a $b"
        done
    done | sort -k2,2n
}

# How many expected movements a find answer has, each within a second of its times.
matched() {  # ANSWER
    local count=0
    while read -r channel a b; do
        if awk -F'\t' -v c="$channel" -v a="$a" -v b="$b" '
            function sec(t) { split(substr(t, 12), p, ":"); return (p[1] - 10) * 3600 + p[2] * 60 + p[3] }
            $1 == c && sec($2) > a - 1 && sec($2) < a + 1 && sec($3) > b - 1 && sec($3) < b + 1 { found = 1 }
            END { exit !found }' <<<"$1"; then
            count=$((count + 1))
        fi
    done < <(expected)
    echo "$count"
}

echo "archives: four channels of two one-minute files each, 25 fps, in $dir; cores $cores ($count), median of $rounds"
printf '%-12s %16s %16s %16s %6s %6s %8s %8s %s\n' archive "ffmpeg serial" "ffmpeg parallel" "index" speed memory find1 find2 movements
for spec in "1080p-g2 1920 1080 2" "1080p-g10 1920 1080 10" "360p-g2 640 360 2" "360p-g10 640 360 10"; do
    read -r name w h gop <<<"$spec"
    [ -n "${ARCHIVES:-}" ] && ! grep -qw -- "$name" <<<"$ARCHIVES" && continue
    make_archive "$name" "$w" "$h" "$gop"
    a="$dir/motion-index-$name"
    files=("$a"/ch0*/*.mp4)
    x=$((w / 10)) y=$((h * 4 / 10)) rw=$((w * 4 / 10 - 7)) rh=$((h / 10 + 5))  # the crossing boxes' path, cells cut
    db="$dir/motion-index-$name.sqlite"
    { read -r st sm; read -r pt pm; read -r it im; read -r bt bm; } <<<"$(measure_all "$a" "$db" "${files[@]}")"
    # The best ffmpeg way: the faster of the two, with its memory.
    read -r ft fm <<<"$(awk -v a="$st" -v b="$pt" -v am="$sm" -v bm="$pm" 'BEGIN { print (a < b ? a " " am : b " " bm) }')"
    printf '%-12s %7ss %5sMB %7ss %5sMB %7ss %5sMB %5sx %5sx %s\n' "$name" \
        "$st" "$sm" "$pt" "$pm" "$it" "$im" "$(calc "$ft / $it" 2)" "$(calc "$im / $fm" 2)" "$(found "$qnplay" "$db" "$name")"
    [ -n "$baseline" ] && printf '%-12s %7s  %5s   %7s  %5s   %7ss %5sMB %5sx %5sx %s\n' "  baseline" "" "" "" "" \
        "$bt" "$bm" "$(calc "$ft / $bt" 2)" "$(calc "$bm / $fm" 2)" "$(found "$baseline" "${db%.sqlite}.baseline.sqlite" "$name, baseline")"
done

# A day of 9 channels, of files of a minute: each file's row, keyframes and grid copied from
# one of the 640x360 archive's files (2 s keyframes) to every minute of the day.
days_db() {  # DAYS OUT
    local src="$dir/motion-index-360p-g2.sqlite" out=$2
    rm -f "$out"*
    cp "$src" "$out"
    sqlite3 "$out" <<SQL
PRAGMA foreign_keys=ON;
CREATE TEMP TABLE src AS SELECT id, row_number() OVER (ORDER BY path) - 1 AS n, start_ms FROM files;
CREATE TEMP TABLE slot(channel INTEGER, minute INTEGER);
WITH RECURSIVE c(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM c WHERE v < 9),
     m(v) AS (SELECT 0 UNION ALL SELECT v + 1 FROM m WHERE v < $1 * 1440 - 1)
INSERT INTO slot SELECT c.v, m.v FROM c, m;
CREATE TEMP TABLE made AS SELECT s.channel, s.minute, src.id AS from_id, src.start_ms AS from_ms,
    (SELECT MIN(start_ms) FROM files) + s.minute * 60000 AS start_ms
    FROM slot s JOIN src ON src.n = (s.channel + s.minute) % (SELECT COUNT(*) FROM src);
INSERT INTO files(path, size, mtime_ns, channel, container, codec, width, height, fps, seconds, clock, start_ms, end_ms)
    SELECT printf('/day/ch%02d/%06d.mp4', m.channel + 10, m.minute), f.size, f.mtime_ns, printf('ch%02d', m.channel + 10),
    f.container, f.codec, f.width, f.height, f.fps, f.seconds, f.clock, m.start_ms, m.start_ms + (f.end_ms - f.start_ms)
    FROM made m JOIN files f ON f.id = m.from_id;
INSERT INTO channels(name) SELECT DISTINCT channel FROM files WHERE path LIKE '/day/%';
CREATE TEMP TABLE ids AS SELECT f.id AS id, m.from_id, m.start_ms - m.from_ms AS shift FROM made m
    JOIN files f ON f.path = printf('/day/ch%02d/%06d.mp4', m.channel + 10, m.minute);
INSERT INTO keyframes SELECT i.id, k.seconds, k.pos, k.ms + i.shift FROM ids i JOIN keyframes k ON k.file_id = i.from_id;
INSERT INTO motion SELECT i.id, m.width, m.height, m.samples, m.error FROM ids i JOIN motion m ON m.file_id = i.from_id;
DELETE FROM files WHERE path NOT LIKE '/day/%';
VACUUM;
SQL
}

# The day and the week are made of the 640x360 archive with 2 s keyframes.
[ -s "$dir/motion-index-360p-g2.sqlite" ] || exit 0
for days in 1 7; do
    db="$dir/motion-index-days$days.sqlite"
    days_db "$days" "$db"
    # A region of whole cells (no picture to search), and one the grid can tell alone.
    region="40 90 280 90"
    t=""
    for _ in 1 2 3; do
        start=$(now)
        lines=$(/usr/bin/time -f '%M' -o "$dir/find.rss" "$qnplay" find "$db" $region | wc -l)
        t=$(best "$t" "$(calc "$(now) - $start" 3)")
    done
    echo "$days day(s) of 9 channels ($((days * 9 * 1440)) files of a minute, $(du -h "$db" | cut -f1) of catalogue):" \
        "find ${t} s, $lines hits, max RSS $(cat "$dir/find.rss") kB"
done

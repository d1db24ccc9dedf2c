#!/usr/bin/env bash
# The catalogue on a PostgreSQL server against the SQLite file, on a throw-away server of
# its own (durable: fsync on): indexing one folder into each; the queue of files to index and
# analyse worked off by one worker against four at once (four processes, as four machines
# would); and the queue's own cost at 100,000 files (empty files: queuing, taking and closing
# each, with no reading to speak of) against the time a worker spends indexing a real file.
#   bench/shared-catalogue.sh [DIR]    (DIR: where the files are made, build/bench-media/shared)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
qnplay=${QNPLAY:-$root/build/bin/qnplay}
dir=${1:-$root/build/bench-media/shared}
files=${FILES:-64}
[ -x "$qnplay" ] || { echo "shared-catalogue.sh: build first (make build)" >&2; exit 1; }
export LC_ALL=C
server=/tmp/orvane-pg-bench-$$
PG_FSYNC=on "$root/tests/support/pg-cluster.sh" start "$server"
trap '"$root/tests/support/pg-cluster.sh" stop "$server"' EXIT
uri() { echo "postgresql:///$1?host=$server"; }
fresh() { psql -X -q -h "$server" -d postgres -c "SET client_min_messages = warning" -c "DROP DATABASE IF EXISTS $1" -c "CREATE DATABASE $1"; uri "$1"; }
now() { date +%s.%N; }

# Recordings: a 640x360 raw stream of two minutes, a keyframe a second, in vendor-less copies.
mkdir -p "$dir/files"
clip=$dir/clip.264
[ -s "$clip" ] || ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
    -i "testsrc2=size=640x360:rate=25,noise=alls=5:allf=t" -t 120 -c:v libx264 -preset ultrafast -bf 0 -g 25 \
    -f h264 "$clip"
for i in $(seq -w 1 "$files"); do
    [ -s "$dir/files/ch$(( 10#$i % 4 + 1 ))_$i.264" ] || cp "$clip" "$dir/files/ch$(( 10#$i % 4 + 1 ))_$i.264"
done
cat "$dir"/files/* > /dev/null  # from the page cache, for every run

# Indexing into each backend (qnplay index: three reading threads, one writer).
rm -f "$dir/index.sqlite"*
t0=$(now); "$qnplay" index "$dir/files" --db "$dir/index.sqlite" > /dev/null; t1=$(now)
db=$(fresh bench_index)
t2=$(now); "$qnplay" index "$dir/files" --db "$db" > /dev/null; t3=$(now)
sqlite_s=$(echo "$t1 - $t0" | bc -l); pg_s=$(echo "$t3 - $t2" | bc -l)

# A real file's work for one worker: indexing only, the least a file costs.
db=$(fresh bench_index_only)
"$qnplay" index "$dir/files" --db "$db" --queue > /dev/null
t0=$(now); "$qnplay" worker --db "$db" --until-empty > /dev/null; t1=$(now)
index_only_s=$(echo "$t1 - $t0" | bc -l)

# Indexing and motion analysis of 16 files of the same pictures in MP4, which carries a clock
# (a file without one has no place on the time line and no grid): one worker of one job,
# then four workers at once.
mkdir -p "$dir/clocked"
[ -s "$dir/clip.mp4" ] || ffmpeg -nostdin -hide_banner -loglevel error -y -r 25 -i "$clip" -c copy \
    -metadata creation_time=2024-05-01T09:00:00Z "$dir/clip.mp4"
for i in $(seq -w 1 16); do
    [ -s "$dir/clocked/ch$(( 10#$i % 4 + 1 ))_$i.mp4" ] || cp "$dir/clip.mp4" "$dir/clocked/ch$(( 10#$i % 4 + 1 ))_$i.mp4"
done
db=$(fresh bench_one)
"$qnplay" index "$dir/clocked" --db "$db" --queue --motion > /dev/null
t0=$(now); "$qnplay" worker --db "$db" --until-empty > /dev/null; t1=$(now)
db=$(fresh bench_four)
"$qnplay" index "$dir/clocked" --db "$db" --queue --motion > /dev/null
t2=$(now)
for _ in 1 2 3 4; do "$qnplay" worker --db "$db" --until-empty > /dev/null & done
wait
t3=$(now)
one_s=$(echo "$t1 - $t0" | bc -l); four_s=$(echo "$t3 - $t2" | bc -l)
"$qnplay" status --db "$db" | grep -q '^done 16$' || { echo "shared-catalogue.sh: four workers left work" >&2; exit 1; }
[ "$(psql -X -qAt -h "$server" -d bench_four -c 'SELECT COUNT(*) FROM motion')" = 16 ] ||
    { echo "shared-catalogue.sh: four workers left files without their motion grid" >&2; exit 1; }

# The queue's own cost at 100,000 files.
many=$dir/many
if [ ! -d "$many" ]; then
    mkdir -p "$many.tmp"
    (cd "$many.tmp" && for c in $(seq 1 100); do mkdir "d$c"; (cd "d$c" && touch $(seq -f "ch01_%05g.264" 1 1000)); done)
    mv "$many.tmp" "$many"
fi
db=$(fresh bench_many)
t0=$(now); "$qnplay" index "$many" --db "$db" --queue > /dev/null; t1=$(now)
"$qnplay" worker --db "$db" --until-empty > /dev/null 2>&1; t2=$(now)
queue_ms=$(echo "($t2 - $t0) * 1000 / 100000" | bc -l)
file_ms=$(echo "$index_only_s * 1000 / $files" | bc -l)

printf 'files: %d raw streams of 2 min, 640x360, a keyframe a second\n' "$files"
printf 'index into SQLite         %7.2f s\n' "$sqlite_s"
printf 'index into PostgreSQL     %7.2f s   (%.2fx SQLite)\n' "$pg_s" "$(echo "$pg_s / $sqlite_s" | bc -l)"
printf 'queue, index only, one worker   %7.2f s\n' "$index_only_s"
printf '16 files indexed and analysed, one worker   %7.2f s\n' "$one_s"
printf '16 files indexed and analysed, four workers %7.2f s   (%.2fx faster)\n' "$four_s" "$(echo "$one_s / $four_s" | bc -l)"
printf 'queue at 100,000 files    queue %.1f s, work off %.1f s: %.3f ms a file\n' \
    "$(echo "$t1 - $t0" | bc -l)" "$(echo "$t2 - $t1" | bc -l)" "$queue_ms"
printf 'a real file indexed, one worker %7.2f ms: queue cost %.2f %%\n' "$file_ms" "$(echo "$queue_ms * 100 / $file_ms" | bc -l)"

#!/usr/bin/env bash
# Puts the engine's figures (`qnplay bench`) beside the same work done by the ffmpeg command
# and by mpv on one file, with the ratio and the target of each figure.
#   bench/compare.sh FILE [BIG_FILE]
# FILE is normally the clip of bench/make-clip.sh; BIG_FILE (its 4 GB copy, make-clip.sh
# --big) adds the seek figure on a huge file. QNPLAY selects the qnplay binary.
set -euo pipefail
file=${1:?usage: bench/compare.sh FILE [BIG_FILE]}
big=${2:-}
root=$(cd "$(dirname "$0")/.." && pwd)
qnplay=${QNPLAY:-$root/build/bin/qnplay}
[ -x "$qnplay" ] || { echo "compare.sh: no qnplay at $qnplay (run make build, or set QNPLAY)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "compare.sh: the ffmpeg command is needed (apt-get install ffmpeg)" >&2; exit 1; }
have_mpv=1
command -v mpv >/dev/null || { have_mpv=0; echo "compare.sh: mpv is not installed (apt-get install mpv): its column stays empty" >&2; }

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.${2:-1}f\", $1 }"; }

echo "file: $file ($(stat -c %s "$file") bytes)"
echo "running qnplay bench ..."
ours=$("$qnplay" bench "$file" decode_fps first_frame_ms seek_ms step_speeds fast16_speed cpu_per_s)
# Peak memory of real-time playback in a process of its own, as mpv's below: after twenty
# opens at all speeds, the allocator's heap has grown past what any one playback holds.
ours+=$'\n'$("$qnplay" bench "$file" rss_mb)
fig() { awk -v k="$1" '$1 == k { print $2 }' <<<"$ours"; }
max() { awk -v a="$1" -v b="$2" 'BEGIN { print (a > b ? a : b) }'; }

# Decoding and scaling for a 558 x 393 panel (what qnplay's decode_fps does), and decoding
# alone, three times in turn with qnplay's decode_fps, the best of each (qnplay's run above
# counts too): a shared machine's load then weighs on all three alike.
echo "running qnplay decode_fps and ffmpeg, three times in turn ..."
decode_fps=$(fig decode_fps) ff_fps=0 ff_decode_fps=0
for _ in 1 2 3; do
    decode_fps=$(max "$decode_fps" "$("$qnplay" bench "$file" decode_fps | awk '{ print $2 }')")
    start=$(now)
    frames=$(ffmpeg -nostdin -hide_banner -i "$file" -vf scale=558:393 -pix_fmt bgra -f null - 2>&1 |
             tr '\r' '\n' | awk '/^frame=/ { sub(/^frame= */, ""); n = $1 } END { print n }')
    ff_fps=$(max "$ff_fps" "$(calc "$frames / ($(now) - $start)")")
    start=$(now)
    ffmpeg -nostdin -hide_banner -loglevel error -i "$file" -f null -
    ff_decode_fps=$(max "$ff_decode_fps" "$(calc "$frames / ($(now) - $start)")")
done

mpv_cpu=- mpv_rss=-
if [ $have_mpv = 1 ]; then
    echo "running mpv (10 s of real-time playback) ..."
    times=$(mktemp)
    /usr/bin/time -o "$times" -f "%e %U %S %M" \
        mpv --no-config --vo=null --ao=null --length=10 "$file" >/dev/null 2>&1
    read -r wall user sys rss < "$times"
    rm -f "$times"
    mpv_cpu=$(calc "($user + $sys) / $wall" 3)
    mpv_rss=$(calc "$rss / 1024")
fi

big_seek=-
if [ -n "$big" ]; then
    echo "running qnplay bench seek_ms on $big ..."
    big_seek=$("$qnplay" bench "$big" seek_ms | awk '$1 == "seek_ms" { print $2 }')
fi

ratio() { [ "$2" = - ] && echo - || calc "$1 / $2" 2; }
echo
printf '%-16s %10s %10s %10s %8s   %s\n' figure qnplay ffmpeg mpv ratio target
printf '%-16s %10s %10s %10s %8s   %s\n' decode_fps "$decode_fps" "$ff_fps" - "$(ratio "$decode_fps" "$ff_fps")" ">= 1.2 x ffmpeg (decode+scale, its own threads)"
printf '%-16s %10s %10s %10s %8s   %s\n' "  decode only" - "$ff_decode_fps" - "$(ratio "$decode_fps" "$ff_decode_fps")" "ffmpeg without scaling, for reference"
printf '%-16s %10s %10s %10s %8s   %s\n' first_frame_ms "$(fig first_frame_ms)" - - - "<= 50"
printf '%-16s %10s %10s %10s %8s   %s\n' seek_ms "$(fig seek_ms)" - - - "<= 50"
if [ -n "$big" ]; then
    printf '%-16s %10s %10s %10s %8s   %s\n' "  on 4 GB" "$big_seek" - - "$(ratio "$big_seek" "$(fig seek_ms)")" "<= 50"
fi
printf '%-16s %10s %10s %10s %8s   %s\n' fast16_speed "$(fig fast16_speed)" - - - ">= 0.95"
for step in 1/16 1/8 1/4 1/2 1 2 4 8 16; do
    printf '%-16s %10s %10s %10s %8s   %s\n' "  speed $step" "$(fig "speed_$step")" - - "$(awk -v k="speed_$step" '$1 == k { print substr($4, 2) }' <<<"$ours")" "within 10 % of the step"
done
printf '%-16s %10s %10s %10s %8s   %s\n' cpu_per_s "$(fig cpu_per_s)" - "$mpv_cpu" "$(ratio "$(fig cpu_per_s)" "$mpv_cpu")" "<= 1.0 x mpv"
printf '%-16s %10s %10s %10s %8s   %s\n' rss_mb "$(fig rss_mb)" - "$mpv_rss" "$(ratio "$(fig rss_mb)" "$mpv_rss")" "<= 0.8 x mpv"

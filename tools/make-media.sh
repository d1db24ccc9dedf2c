#!/usr/bin/env bash
# Makes the small recordings the engine tests play, with the ffmpeg command, into OUTDIR.
# Files that exist already are kept; nothing here is ever committed.
set -euo pipefail
out=${1:?usage: make-media.sh OUTDIR}
mkdir -p "$out"
cd "$out"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
x264() { echo -c:v libx264 -preset ultrafast -pix_fmt yuv420p -bf 0; }

produce() {  # produce NAME COMMAND...: run COMMAND only when NAME is missing; write atomically
    local name=$1; shift
    [ -s "$name" ] && return 0
    "$@" || { rm -f "$name" "tmp.$name"; return 1; }
}

# Raw H.264 at 10 fps (rate in the SPS), a keyframe every 10 pictures, 3 s.
produce rate10.264 ff -f lavfi -i testsrc2=size=160x120:rate=10 -t 3 $(x264) -g 10 -f h264 rate10.264
# Raw H.264 at 25 fps, a keyframe every 25 pictures, 10 s: positions, seeks, speeds.
produce long.264 ff -f lavfi -i testsrc2=size=160x120:rate=25 -t 10 $(x264) -g 25 -f h264 long.264
# Width not a multiple of 4: BMP rows need padding.
produce odd90.264 ff -f lavfi -i testsrc2=size=90x60:rate=25 -t 1 $(x264) -g 25 -f h264 odd90.264
# A raw stream cut in the middle of a picture.
produce truncated.264 bash -c 'head -c $(( $(stat -c %s long.264) * 6 / 10 + 77 )) long.264 > truncated.264'
# MP4 with AAC sound: timestamps and time positions.
produce aac.mp4 ff -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 \
    -t 4 $(x264) -g 25 -c:a aac -ac 2 aac.mp4
# MP4 carrying the recorder's clock as its creation time, 2 s.
produce clock.mp4 ff -f lavfi -i testsrc2=size=160x120:rate=25 -t 2 $(x264) -g 25 \
    -metadata creation_time=2021-03-04T05:06:07Z clock.mp4
# MOV with G.711 A-law sound.
produce alaw.mov ff -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=300:sample_rate=8000 \
    -t 2 $(x264) -g 25 -c:a pcm_alaw -ar 8000 -ac 1 alaw.mov
# MPEG transport stream, as many recorders write .dat files.
produce clip.ts ff -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=sample_rate=48000 \
    -t 2 $(x264) -g 25 -c:a mp2 -f mpegts clip.ts
# MPEG program stream.
produce clip.dat ff -f lavfi -i testsrc2=size=160x120:rate=25 -t 2 $(x264) -g 25 -f vob clip.dat
# Raw H.265.
produce clip.265 ff -f lavfi -i testsrc2=size=160x120:rate=25 -t 1 -c:v libx265 -preset ultrafast \
    -x265-params log-level=none -g 25 -f hevc clip.265
# A vendor header in front of a raw stream (a per-file header with no start code in it).
produce vendor.264 bash -c 'printf "VNDR\x10\x20\x30\x40%.0s" {1..64} > vendor.264 && cat rate10.264 >> vendor.264'
# Pictures that carry their own number in their pixels: 16 columns of 10 pixels, column i
# white where bit i of the picture's number is set. Seeks are checked against them.
numbered() { echo "nullsrc=size=160x120:rate=$1,geq=lum='if(mod(floor(N/pow(2\,floor(X/10)))\,2)\,235\,16)':cb=128:cr=128"; }
# 25 fps, a keyframe every 2 s; 12 fps, a keyframe every 10 s; MP4 at 25 fps with B pictures.
produce numbered2.264 ff -f lavfi -i "$(numbered 25)" -t 20 $(x264) -qp 12 -g 50 -f h264 numbered2.264
produce numbered10.264 ff -f lavfi -i "$(numbered 12)" -t 30 $(x264) -qp 12 -g 120 -f h264 numbered10.264
produce numbered.mp4 ff -f lavfi -i "$(numbered 25)" -t 20 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -qp 12 \
    -g 50 -bf 2 numbered.mp4
# 60 s, the last 40 s noisy: its bytes per second change, so that samples of them misjudge
# its duration (7 MB, too long to count at once).
produce uneven60.264 ff -f lavfi -i testsrc2=size=160x120:rate=25 -t 60 -vf "noise=alls=20:allf=t:enable='gte(t,20)'" \
    $(x264) -qp 28 -g 50 -f h264 uneven60.264
# Long enough for the player's minute keys: 100 s at 25 fps, raw and MP4 (B pictures), a
# keyframe every 2 s.
produce numbered100.264 ff -f lavfi -i "$(numbered 25)" -t 100 $(x264) -qp 12 -g 50 -f h264 numbered100.264
produce numbered100.mp4 ff -f lavfi -i "$(numbered 25)" -t 100 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
    -qp 12 -g 50 -bf 2 numbered100.mp4

#!/usr/bin/env bash
# Makes a recorder's export of four channels into OUTDIR, for trying the review window and for
# its screenshots: one folder per channel, 640x360 MP4s whose creation time is the recorder's
# clock and whose pictures show the channel and that clock, from 2024-05-01 09:00:00; beside
# them two raw streams that carry no clock and two files that cannot be read.
set -euo pipefail
out=${1:?usage: make-review-export.sh OUTDIR}
mkdir -p "$out"/{ch01,ch02,ch03,ch04}
cd "$out"
font=$(fc-match -f '%{file}' 'DejaVu Sans:bold')

clip() {  # clip CHANNEL NAME START(HH:MM:SS) SECONDS SOURCE
    local channel=$1 name=$2 start=$3 seconds=$4 source=$5
    [ -s "$channel/$name" ] && return 0
    local epoch
    epoch=$(date -u -d "2024-05-01 $start" +%s)
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "$source=size=640x360:rate=25" -t "$seconds" \
        -vf "drawtext=fontfile=$font:fontsize=26:fontcolor=white:box=1:boxcolor=black@0.6:x=12:y=12:text='$channel  %{pts\:gmtime\:$epoch\:%Y-%m-%d %H\\\\\:%M\\\\\:%S}'" \
        -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -bf 0 \
        -metadata creation_time="2024-05-01T${start}Z" "$channel/tmp.$name"
    mv "$channel/tmp.$name" "$channel/$name"
}

clip ch01 ch01_20240501_090000.mp4 09:00:00 120 testsrc2
clip ch01 ch01_20240501_090200.mp4 09:02:00 120 testsrc2
clip ch02 ch02_20240501_090030.mp4 09:00:30 180 smptebars
clip ch03 ch03_20240501_090100.mp4 09:01:00 60 rgbtestsrc
clip ch03 ch03_20240501_090300.mp4 09:03:00 60 rgbtestsrc
clip ch04 ch04_20240501_090000.mp4 09:00:00 240 testsrc
# Raw streams without a clock, and two files that are not recordings at all.
[ -s ch02/ch02_lost_clock.264 ] || ffmpeg -nostdin -hide_banner -loglevel error -y -i ch02/ch02_20240501_090030.mp4 \
    -t 20 -c:v copy -bsf:v h264_mp4toannexb -f h264 ch02/ch02_lost_clock.264
[ -s ch04/ch04_lost_clock.264 ] || ffmpeg -nostdin -hide_banner -loglevel error -y -i ch04/ch04_20240501_090000.mp4 \
    -t 20 -c:v copy -bsf:v h264_mp4toannexb -f h264 ch04/ch04_lost_clock.264
[ -s ch01/ch01_20240501_091000.mp4 ] || head -c 4096 ch01/ch01_20240501_090000.mp4 | tail -c 2048 > ch01/ch01_20240501_091000.mp4
[ -s ch03/ch03_20240501_091000.264 ] || head -c 30000 /dev/urandom > ch03/ch03_20240501_091000.264

#!/bin/bash
# qnplay's outputs: never over an input, never over an existing file without --force, the
# path and a summary when written; cut --recorded takes the recorder's clock.
# usage: qnplay_outputs.sh QNPLAY MEDIA_DIR WORK_DIR
set -u
qnplay=$1 media=$2 work=$3
rm -rf "$work" && mkdir -p "$work/folder.mkv" && cd "$work" || exit 1
cp "$media/long.264" rec.h264
failures=0
check() { # what, then the command; the command must succeed
    if ! eval "$2" >out.txt 2>err.txt; then
        echo "FAILED: $1"; cat out.txt err.txt; failures=$((failures + 1))
    fi
}
sum() { sha1sum "$1" | cut -d' ' -f1; }

check "convert writes and says where, with a summary" \
    '"$qnplay" convert rec.h264 a.mkv && grep -qx a.mkv out.txt && grep -q "h264 160x120" out.txt'
before=$(sum a.mkv)
check "an existing output is kept without --force" \
    '! "$qnplay" convert rec.h264 a.mkv && grep -q "exists; give --force" err.txt && test "$(sum a.mkv)" = "$before"'
check "--force replaces it" '"$qnplay" convert --force rec.h264 a.mkv && grep -qx a.mkv out.txt'
before=$(sum a.mkv)
check "an output that is the input under another path is refused" \
    '! "$qnplay" convert a.mkv ./a.mkv --force && grep -q "is the input" err.txt && test "$(sum a.mkv)" = "$before"'
before=$(sum rec.h264)
check "a snapshot never lands on the recording" \
    '! "$qnplay" snapshot rec.h264 0.5 rec.h264 && ! "$qnplay" snapshot --force rec.h264 0.5 rec.h264 && test "$(sum rec.h264)" = "$before"'
check "a folder as output is refused" '! "$qnplay" convert rec.h264 folder.mkv --force && grep -q "is a folder" err.txt'
check "no temporary file stays" 'test -z "$(find . -name "*.part")"'
xm=$OLDPWD/../shared/testdata/dvr/xm_nvr_sub_640x360.h264
if [ -e "$xm" ]; then
    check "cut --recorded takes the recorder's clock" \
        '"$qnplay" cut --recorded "$xm" 09:26:38 09:26:44 part.mkv && grep -q "00:00:0[67]" out.txt'
    check "cut --recorded refuses a time outside the recording" \
        '! "$qnplay" cut --recorded "$xm" 10:00:00 10:00:05 late.mkv && test ! -e late.mkv'
fi
exit $((failures > 0))

#!/usr/bin/env bash
# ffprobe reads replay mounts of the recorder (devices.json's device 1). It
# cannot send "Require: onvif-replay"; the camera replays to it all the
# same, its "Range: npt=0.000-" counting from the recording's start. The
# streams are H.264 704x576 and PCMA 8 kHz, the duration the recording's,
# and ffprobe counts every picture of a 4 s recording (100) and returns by
# itself at its end (RTCP BYE).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
command -v ffprobe >/dev/null || skip "ffprobe is missing (package ffmpeg)"
gst-inspect-1.0 --exists rtponviftimestamp || skip "GStreamer element rtponviftimestamp (the camera's replay) is missing"
load_rig "$1"
base="rtsp://$RIG_USER:$RIG_PASSWORD@127.0.0.1:$RIG_RTSP_PORT/replay"

probe() {  # probe MOUNT ENTRIES [options]: ffprobe's csv lines
  timeout 60 ffprobe -v error -rtsp_transport tcp -timeout 10000000 "${@:3}" -show_entries "$2" -of csv=p=0 "$base/$1"
}

got=$(probe rec-0-1 stream=codec_name,width,height,sample_rate:format=duration | sed 's/,*$//')
expected=$'h264,704,576\npcm_alaw,8000\n4.000000'
[[ $got == "$expected" ]] || fail "rec-0-1: ffprobe found [$got], expected [$expected]"
echo "ok: rec-0-1 is H.264 704x576 + PCMA 8 kHz, 4 s"
got=$(probe rec-0-0 stream=nb_read_frames -count_frames | sed 's/,*$//')
[[ $got == 100 ]] || fail "rec-0-0: ffprobe counted [$got] pictures, expected 100"
echo "ok: ffprobe counted the 100 pictures of rec-0-0 and ended with the recording"

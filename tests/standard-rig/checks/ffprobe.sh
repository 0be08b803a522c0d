#!/usr/bin/env bash
# ffprobe reads the test camera (digest authentication on): each channel's
# main and sub mount carries H.264 704x576 and PCMA at 8 kHz; wrong or no
# credentials are refused with 401.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
command -v ffprobe >/dev/null || skip "ffprobe is missing (package ffmpeg)"
load_rig "$1"

probe() {  # probe URL: the streams as "codec width height rate" lines
  timeout 30 ffprobe -v error -rtsp_transport tcp -timeout 10000000 \
    -show_entries stream=codec_name,width,height,sample_rate -of csv=p=0 "$1"
}

expected=$'h264,704,576\npcm_alaw,8000'
for mount in ch0/main ch0/sub ch1/main; do
  got=$(probe "rtsp://$RIG_USER:$RIG_PASSWORD@127.0.0.1:$RIG_RTSP_PORT/$mount" | sed 's/,*$//')
  [[ $got == "$expected" ]] || fail "$mount: ffprobe found [$got], expected [$expected]"
  echo "ok: $mount is H.264 704x576 + PCMA 8 kHz"
done

for credentials in "$RIG_USER:not-the-password@" "nobody:$RIG_PASSWORD@" ""; do
  if out=$(probe "rtsp://${credentials}127.0.0.1:$RIG_RTSP_PORT/ch0/main" 2>&1); then
    fail "credentials [${credentials%@}] were accepted"
  fi
  [[ $out == *401* ]] || fail "credentials [${credentials%@}]: refused, but not with 401: $out"
done
echo "ok: wrong and missing credentials are refused with 401"

#!/usr/bin/env bash
# GStreamer's rtspsrc reads the test camera: 50 buffers of H.264 704x576 and
# of PCMA over TCP, and 25 H.264 buffers over UDP (to 127.0.0.1); the caps
# filters fail the pipeline if the stream is anything else.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
command -v gst-launch-1.0 >/dev/null || skip "gst-launch-1.0 is missing (package gstreamer1.0-tools)"
for element in rtspsrc rtph264depay rtppcmadepay h264parse; do
  gst-inspect-1.0 --exists $element || skip "GStreamer element $element is missing"
done
load_rig "$1"
url="rtsp://127.0.0.1:$RIG_RTSP_PORT"

timeout 30 gst-launch-1.0 -q rtspsrc location="$url/ch0/main" user-id="$RIG_USER" user-pw="$RIG_PASSWORD" \
  protocols=tcp timeout=10000000 name=s \
  s. ! application/x-rtp,media=video,encoding-name=H264 ! rtph264depay ! h264parse \
     ! video/x-h264,width=704,height=576 ! fakesink num-buffers=50 \
  s. ! application/x-rtp,media=audio,encoding-name=PCMA,clock-rate=8000 ! rtppcmadepay \
     ! audio/x-alaw,rate=8000,channels=1 ! fakesink num-buffers=50 \
  || fail "rtspsrc over TCP did not read 50 video and 50 audio buffers"
echo "ok: rtspsrc read ch0/main over TCP (H.264 704x576, PCMA 8 kHz)"

timeout 30 gst-launch-1.0 -q rtspsrc location="$url/ch1/sub" user-id="$RIG_USER" user-pw="$RIG_PASSWORD" \
  protocols=udp timeout=10000000 name=s \
  s. ! application/x-rtp,media=video ! rtph264depay ! h264parse ! video/x-h264,width=704,height=576 \
     ! fakesink num-buffers=25 \
  s. ! application/x-rtp,media=audio ! fakesink num-buffers=1 \
  || fail "rtspsrc over UDP did not read 25 video buffers"
echo "ok: rtspsrc read ch1/sub over UDP"

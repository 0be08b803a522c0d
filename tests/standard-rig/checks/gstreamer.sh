#!/usr/bin/env bash
# GStreamer's rtspsrc reads the test camera: 50 H.264 buffers of 704x576 and
# 50 PCMA buffers at 8 kHz over TCP, and 25 H.264 buffers over UDP (to
# 127.0.0.1); the caps filters fail the pipeline if the stream is anything
# else. One pipeline a stream: gst-launch links several delayed pads of one
# rtspsrc unreliably. A run passes when the pipeline reached end of stream
# (its last buffer) without an error before it; rtspsrc's teardown after
# that may still report a closed connection, which says nothing of the
# camera's stream.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
command -v gst-launch-1.0 >/dev/null || skip "gst-launch-1.0 is missing (package gstreamer1.0-tools)"
for element in rtspsrc rtph264depay rtppcmadepay h264parse; do
  gst-inspect-1.0 --exists $element || skip "GStreamer element $element is missing"
done
load_rig "$1"
url="rtsp://127.0.0.1:$RIG_RTSP_PORT"

read_stream() {  # read_stream WHAT MOUNT PROTOCOL BRANCH...
  local what=$1 mount=$2 protocol=$3 out
  shift 3
  out=$(timeout 30 gst-launch-1.0 rtspsrc location="$url/$mount" user-id="$RIG_USER" \
    user-pw="$RIG_PASSWORD" protocols="$protocol" timeout=10000000 name=s s. ! "$@" 2>&1) || true
  local before_eos
  before_eos=$(sed -n '/^Got EOS from element "pipeline0"/q; p' <<<"$out")
  if ! grep -q '^Got EOS from element "pipeline0"' <<<"$out" || grep -q '^ERROR' <<<"$before_eos"; then
    echo "$out" >&2
    fail "rtspsrc did not read $what from $mount over $protocol"
  fi
  echo "ok: rtspsrc read $what from $mount over $protocol"
}

read_stream "50 H.264 704x576 buffers" ch0/main tcp \
  application/x-rtp,media=video,encoding-name=H264 ! rtph264depay ! h264parse \
  ! video/x-h264,width=704,height=576 ! fakesink num-buffers=50
read_stream "50 PCMA 8 kHz buffers" ch0/main tcp \
  application/x-rtp,media=audio,encoding-name=PCMA,clock-rate=8000 ! rtppcmadepay \
  ! audio/x-alaw,rate=8000,channels=1 ! fakesink num-buffers=50
read_stream "25 H.264 704x576 buffers" ch1/sub udp \
  application/x-rtp,media=video,encoding-name=H264 ! rtph264depay ! h264parse \
  ! video/x-h264,width=704,height=576 ! fakesink num-buffers=25

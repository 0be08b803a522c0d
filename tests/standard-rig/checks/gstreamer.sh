#!/usr/bin/env bash
# GStreamer's rtspsrc reads the test camera (checks/rtspsrc-read.py): 50
# buffers of H.264 704x576 and of PCMA 8 kHz over TCP, 25 of each over UDP
# (to 127.0.0.1); caps filters fail the pipeline if a stream is anything
# else, and wrong credentials fail it too.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
for element in rtspsrc rtph264depay rtppcmadepay h264parse fakesink; do
  gst-inspect-1.0 --exists $element || skip "GStreamer element $element is missing"
done
load_rig "$1"
url="rtsp://127.0.0.1:$RIG_RTSP_PORT"

read_stream() {  # read_stream MOUNT PROTOCOL COUNT [PASSWORD]
  "$PYTHON" "$RIG_DIR/checks/rtspsrc-read.py" "$url/$1" "$RIG_USER" "${4:-$RIG_PASSWORD}" "$2" "$3" 30
}

read_stream ch0/main tcp 50 || fail "rtspsrc did not read ch0/main over TCP"
echo "ok: rtspsrc read 50 H.264 704x576 and 50 PCMA 8 kHz buffers of ch0/main over TCP"
read_stream ch1/sub udp 25 || fail "rtspsrc did not read ch1/sub over UDP"
echo "ok: rtspsrc read 25 buffers of each stream of ch1/sub over UDP"
if read_stream ch0/main tcp 1 not-the-password >/dev/null; then
  fail "rtspsrc read the camera with a wrong password"
fi
echo "ok: rtspsrc with a wrong password is refused"

#!/usr/bin/env bash
# GStreamer's rtspsrc in ONVIF mode replays recordings of the recorder
# (devices.json's device 1) from the test camera (checks/rtspsrc-replay.py):
# rec-0-1 (video and audio, 09:00:04 to 09:00:08 UTC) whole, and rec-1-0
# (09:00:02 to 09:00:07) from a seek in clock time to 09:00:05, both in real
# time; each time its frames, from the times of
# the replay header extension, up to the end that the extension's T flag
# marks.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
for element in rtponviftimestamp rtspsrc rtponvifparse rtph264depay rtppcmadepay h264parse fakesink; do
  gst-inspect-1.0 --exists $element || skip "GStreamer element $element is missing"
done
load_rig "$1"
url="rtsp://127.0.0.1:$RIG_RTSP_PORT/replay"

# replay TOKEN SEEK STREAMS FRAMES FIRST LAST: one replay, bounded. On a
# heavily loaded machine rtspsrc can deadlock in its own seek (the latency
# it recalculates while the pipeline changes state): a replay that ran out
# of time (a replay takes a few seconds) is tried again, three tries in all.
replay() {
  local try status
  for try in 1 2 3; do
    status=0
    timeout -k 5 25 "$PYTHON" "$RIG_DIR/checks/rtspsrc-replay.py" "$url/$1" "$RIG_USER" "$RIG_PASSWORD" \
      "$2" "$3" "$4" "$5" "$6" 30 || status=$?
    ((status == 124 || status == 137)) || return $status
    echo "note: rtspsrc did not return within 25 s (try $try)"
  done
  return 1
}

replay rec-0-1 - video,audio 100 20260302T090004Z 20260302T090007.960Z ||
  fail "rtspsrc did not replay rec-0-1 whole"
echo "ok: rtspsrc replayed rec-0-1 whole, video and audio"
replay rec-1-0 20260302T090005Z video,audio 50 20260302T090005Z 20260302T090006.960Z ||
  fail "rtspsrc did not replay rec-1-0 from its seek"
echo "ok: rtspsrc replayed rec-1-0 from a seek in clock time"

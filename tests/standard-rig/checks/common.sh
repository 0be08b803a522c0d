# shellcheck shell=bash
# Shell functions of the rig's checks; source it, do not run it.
RIG_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PYTHON=/usr/bin/python3
SKIP=77  # the checks' SKIP_RETURN_CODE

skip() { echo "SKIPPED: $*"; exit $SKIP; }
fail() { echo "FAILED: $*" >&2; exit 1; }

# rig_missing: why the rig cannot run here, or nothing.
rig_missing() {
  [[ -x $PYTHON ]] || { echo "$PYTHON is missing"; return; }
  "$PYTHON" -c 'import gi; gi.require_version("GstRtspServer", "1.0"); from gi.repository import GstRtspServer' \
    2>/dev/null || { echo "the GStreamer RTSP server's Python bindings (python3-gi, gir1.2-gst-rtsp-server-1.0) are missing"; return; }
  local element
  for element in rtph264pay rtppcmapay appsrc; do
    gst-inspect-1.0 --exists "$element" 2>/dev/null || { echo "GStreamer element $element is missing"; return; }
  done
}

# load_rig STATE_DIR: sources the rig's rig.env, or skips with the reason
# the fixture left.
load_rig() {
  if [[ ! -e $1/rig.env ]]; then
    [[ -e $1/skip-reason ]] && skip "$(cat "$1/skip-reason")"
    fail "no rig runs in $1 (the fixture standard_rig_start did not start it)"
  fi
  source "$1/rig.env"
}

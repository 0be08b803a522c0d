#!/usr/bin/env bash
# The standard-device test rig (tests/standard-rig): the test camera on
# GStreamer's RTSP server through the system Python's GObject bindings, the
# GStreamer elements of the camera and of the rtspsrc peer check, curl and
# xmllint for the SOAP check, ip and unshare for the private network
# namespace, and Node.js with npm for the ONVIF client peer check.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/scripts/lib/common.sh"

if [[ $(id -u) -ne 0 ]]; then
  # install_missing names what is missing; the rig's tests then say why they skip.
  install_missing setup python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-bad || true
  exit 0
fi

install_missing setup python3 python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-tools \
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad ffmpeg \
  libxml2-utils curl iproute2 util-linux
# Node.js may come from elsewhere with npm inside it; Debian's packages only
# when there is none.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  install_missing setup nodejs npm
fi

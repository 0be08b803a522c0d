#!/usr/bin/env bash
# The main job: installs what is missing, builds, and takes the command-line
# client pexa on a short tour of the simulated devices of demo/devices.json:
# search, log-in and channel names, the recordings of one channel, a download
# into an AVI file (checked with ffprobe when it is installed), three seconds
# of live video, one PTZ action and the log-out. Then the same adapter with
# the network library for standard devices, against the test camera and ONVIF
# responder of tests/standard-rig on 127.0.0.1: log-in, channel names, three
# seconds of live video and one PTZ move that the responder records; and
# against the rig's recorder: its recordings and one download into an AVI
# file, checked with ffprobe. Every
# pexa run logs out and releases the adapter before it ends. Prints a compact
# report and, last, the AVI's path.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${PEXA_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/setup.sh"

PEXA="$BUILD_DIR/bin/pexa"
DEVICES="$ROOT/demo/devices.json"
RECORDER="192.168.1.64:8000"
DAY_FROM="2025-01-10 00:00"
DAY_TO="2025-01-11 00:00"
OUT_DIR="$BUILD_DIR/demo"
AVI="$OUT_DIR/recorder-ch00-0830.avi"
mkdir -p "$OUT_DIR"

pexa() { "$PEXA" --device-file "$DEVICES" "$@"; }
step() { printf '\n== %s\n' "$1"; }
indent() { sed -u 's/^/   /'; }

# Reads an AVI file with ffprobe (when installed): codecs, picture size,
# frame counts and length; fails the demo when ffprobe reports an error.
check_avi() {
  local file="$1" vcodec width height vframes acodec rate aframes duration
  local probe_errors="$OUT_DIR/ffprobe-errors.txt"
  if ! command -v ffprobe >/dev/null; then
    echo "   ffprobe is not installed; skipped"
    return
  fi
  probe() { ffprobe -v error -count_frames -select_streams "$1" -show_entries "$2" -of csv=p=0 "$file" 2>>"$probe_errors"; }
  : >"$probe_errors"
  IFS=, read -r vcodec width height vframes < <(probe v:0 stream=codec_name,width,height,nb_read_frames) || true
  IFS=, read -r acodec rate aframes < <(probe a:0 stream=codec_name,sample_rate,nb_read_frames) || true
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file" 2>>"$probe_errors") || true
  echo "   video $vcodec ${width}x$height, $vframes frames; audio ${acodec:-none} ${rate:-}${rate:+ Hz}, ${aframes:-0} frames; ${duration%%.*} s"
  if [[ -s $probe_errors ]]; then
    echo "   ffprobe found errors:"; head -n 5 "$probe_errors" | indent; exit 1
  fi
  echo "   ffprobe reads it without error"
}

# Channel names are kept in GBK on the device; the adapter reads them in the
# code page of the locale. Under zh_CN.GBK pexa prints GBK, shown here as UTF-8.
names_locale=""
if locale -a 2>/dev/null | grep -qix 'zh_CN\.gbk'; then names_locale="zh_CN.GBK"; fi

echo "pexa tour of the simulated devices in demo/devices.json"

step "search the network"
pexa search | indent

step "log in to $RECORDER: device report and channel names"
if [[ -n $names_locale ]]; then
  LC_ALL=$names_locale pexa info -d "$RECORDER" | iconv -f GBK -t UTF-8 | grep -v '(no name)' | indent
else
  pexa info -d "$RECORDER" | grep -v '(no name)' | indent
fi

step "recordings of channel 0 on 2025-01-10"
pexa records -d "$RECORDER" -c 0 --from "$DAY_FROM" --to "$DAY_TO" | indent

step "download recording 2 into an AVI file"
pexa download -d "$RECORDER" -c 0 --from "$DAY_FROM" --to "$DAY_TO" --index 2 --overwrite "$AVI" | indent

step "check the AVI file"
check_avi "$AVI"

step "three seconds of live video, channel 0"
pexa live -d "$RECORDER" -c 0 --seconds 3 | indent

step "one PTZ action (tilt up for half a second), then log out"
# -v shows the log-in (password masked) and the log-out on the way out.
pexa -v ptz -d "$RECORDER" up --for 0.5 2>&1 | grep '^pexa: log\|^ptz' | indent

# The standard-camera tour: the rig runs on loopback only, stopped on the way out.
RIG="$ROOT/tests/standard-rig/rig.sh"
RIG_STATE="$OUT_DIR/standard-rig"
"$RIG" stop "$RIG_STATE" >/dev/null 2>&1 || true
step "standard camera (test rig on 127.0.0.1): start the rig"
if ! "$RIG" start "$RIG_STATE" --camera-auth >"$OUT_DIR/standard-rig.log" 2>&1; then
  echo "   the test rig did not start:"; tail -n 5 "$OUT_DIR/standard-rig.log" | indent; exit 1
fi
trap '"$RIG" stop "$RIG_STATE" >/dev/null 2>&1' EXIT
# shellcheck disable=SC1091
source "$RIG_STATE/rig.env"
# The password goes by the environment, not the command line.
camera() {
  PEXA_PASSWORD="$RIG_PASSWORD" PEXA_DEVICE_CHARSET=GBK \
    "$PEXA" --network-library standard -d "127.0.0.1:$RIG_ONVIF_PORT" -u "$RIG_USER" "$@"
}
rig_requests() { python3 "$ROOT/tests/standard-rig/rigctl.py" get "$RIG_ONVIF_CONTROL/requests?operation=$1"; }

step "standard camera: log in, device report and channel names"
camera info | grep -v '(no name)' | indent

step "standard camera: three seconds of live video, channel 0"
camera live -c 0 --seconds 3 | indent

step "standard camera: one PTZ move (pan right for half a second)"
python3 "$ROOT/tests/standard-rig/rigctl.py" post "$RIG_ONVIF_CONTROL/requests/clear" >/dev/null
camera ptz right --for 0.5 | indent
moves=$(rig_requests ContinuousMove | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
stops=$(rig_requests Stop | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
echo "   the responder recorded $moves ContinuousMove and $stops Stop"
[[ $moves -ge 1 ]] || { echo "   no PTZ move reached the responder"; exit 1; }

# The recorder of the rig's device file (device 1): its recordings and one
# download. The records carry the recorder's local times, which pexa reads in
# the machine's zone: it runs in the recorder's zone here.
REC_STATE="$OUT_DIR/standard-recorder"
STANDARD_AVI="$OUT_DIR/standard-recorder-ch00.avi"
RIG_DEVICES="$ROOT/tests/standard-rig/devices.json"
RECORDER_ZONE=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["devices"][1]["onvif"]["timeZone"])' "$RIG_DEVICES")
"$RIG" stop "$REC_STATE" >/dev/null 2>&1 || true
step "standard recorder (test rig on 127.0.0.1): start the rig"
if ! "$RIG" start "$REC_STATE" --device-index 1 --camera-auth >"$OUT_DIR/standard-recorder.log" 2>&1; then
  echo "   the test rig did not start:"; tail -n 5 "$OUT_DIR/standard-recorder.log" | indent; exit 1
fi
trap '"$RIG" stop "$RIG_STATE" >/dev/null 2>&1; "$RIG" stop "$REC_STATE" >/dev/null 2>&1' EXIT
recorder() {
  # shellcheck disable=SC1091
  (source "$REC_STATE/rig.env"
   TZ="$RECORDER_ZONE" PEXA_PASSWORD="$RIG_PASSWORD" \
     "$PEXA" --network-library standard -d "127.0.0.1:$RIG_ONVIF_PORT" -u "$RIG_USER" "$@")
}
REC_FROM="2026-03-02 09:59"
REC_TO="2026-03-02 10:01"

step "standard recorder: recordings of channel 0 (ONVIF search)"
recorder records -c 0 --from "$REC_FROM" --to "$REC_TO" | indent

step "standard recorder: download recording 2 into an AVI file (ONVIF replay)"
recorder download -c 0 --from "$REC_FROM" --to "$REC_TO" --index 2 --overwrite "$STANDARD_AVI" | indent
check_avi "$STANDARD_AVI"

printf '\nAVI: %s\n' "$AVI"

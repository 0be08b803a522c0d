#!/usr/bin/env bash
# A download of a ten-minute recording from the test camera of
# tests/standard-rig (on 127.0.0.1) into an AVI file: ours through the
# adapter and the network library for standard devices (Rate-Control: no,
# bench_standard_download) against `ffmpeg -rtsp_transport tcp -i URL -c
# copy` into AVI on the same replay address in the same run (FFmpeg sends no
# Rate-Control, so it takes the recording's own time), as MB of the stream
# per CPU second. The recorder is device 1 of the rig's device file with its
# channel 0 given one recording of PEXA_BENCH_DOWNLOAD_MINUTES minutes.
#
#   scripts/bench-standard-download.sh BIN_DIR RESULTS_DIR     (scripts/bench.sh runs it)
# Environment: PEXA_BENCH_DOWNLOAD_MINUTES (10).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="$(cd "$1" && pwd)" RESULTS="$2"
MINUTES="${PEXA_BENCH_DOWNLOAD_MINUTES:-10}"
RIG="$ROOT/tests/standard-rig/rig.sh"
STATE="$RESULTS/standard-rig-download"
OUT="$RESULTS/standard-download.txt"
say() { printf 'bench: %s\n' "$*" >&2; }
source "$ROOT/scripts/lib/common.sh"
bash "$ROOT/scripts/setup.d/standard-rig.sh"  # the rig's packages (FFmpeg among them)
value() { sed -n "s/\(^\|.* \)$1=\([^ ]*\).*/\2/p" <<<"$2"; }  # the whole key, not a suffix

mkdir -p "$RESULTS" "$STATE"
SCRATCH=$(mktemp -d)
DEVICES="$STATE/devices.json"
# The recorder with one long recording on channel 0 (media paths made absolute).
python3 - "$ROOT/tests/standard-rig/devices.json" "$DEVICES" "$MINUTES" <<'PY'
import json, os, sys
source, target, minutes = sys.argv[1], sys.argv[2], int(sys.argv[3])
base = os.path.dirname(os.path.abspath(source))
data = json.load(open(source))
recorder = data["devices"][1]
for key in ("video", "audio"):
    if key in recorder:
        recorder[key] = os.path.normpath(os.path.join(base, recorder[key]))
end = 10 * 60 + minutes  # minutes of the day
recorder["channels"] = [{"recordings": [{"start": "2026-03-02 10:00:00",
                                         "end": "2026-03-02 %02d:%02d:00" % (end // 60, end % 60)}]}]
recorder.pop("messages", None)
json.dump(data, open(target, "w"), indent=1)
PY
"$RIG" stop "$STATE" >/dev/null 2>&1 || true
"$RIG" start "$STATE" --device-file "$DEVICES" --device-index 1 >"$RESULTS/standard-rig-download.log" 2>&1 ||
  { say "the test rig did not start"; tail "$RESULTS/standard-rig-download.log" >&2; exit 1; }
trap '"$RIG" stop "$STATE" >/dev/null 2>&1; rm -rf "$SCRATCH"' EXIT
# shellcheck disable=SC1091
source "$STATE/rig.env"
export PEXA_PASSWORD="$RIG_PASSWORD"

# The search takes this machine's local times; the recorder reads them in its zone.
from=$(python3 -c "import time; print(int(time.mktime((2026, 3, 2, 10, 0, 0, 0, 0, -1))))")
to=$((from + MINUTES * 60))

say "standard download: ${MINUTES}-minute recording into AVI (ours, Rate-Control: no)"
ours=$(cd "$BIN" && ./bench_standard_download "$RIG_ONVIF_PORT" "$RIG_USER" 0 "$from" "$to" "$SCRATCH/ours.avi")
say "standard download: the same recording into AVI (FFmpeg, in the recording's time)"
report="$RESULTS/standard-download-ffmpeg.txt"
rm -f "$report"
"$BIN/bench_cputime" "$report" ffmpeg -nostdin -v error -rtsp_transport tcp \
  -i "rtsp://127.0.0.1:$RIG_RTSP_PORT/replay/rec-0-0" -c copy -y "$SCRATCH/ffmpeg.avi" >/dev/null 2>&1 || true
ffmpeg_cpu=$(value cpu "$(cat "$report")")
ffmpeg_bytes=$(stat -c %s "$SCRATCH/ffmpeg.avi" 2>/dev/null || echo 0)
ours_bytes=$(value bytes "$ours")
ours_cpu=$(value cpu_seconds "$ours")
# Both counted on the same media: the stream our download received.
ffmpeg_rate=$(python3 -c "print(f'{$ours_bytes / 1e6 / $ffmpeg_cpu:.1f}' if $ffmpeg_cpu > 0 else '-')")
ours_rate=$(value mb_per_cpu_second "$ours")
ratio=$(python3 -c "print(f'{$ours_cpu / $ffmpeg_cpu:.2f}' if $ffmpeg_cpu > 0 else '-')")
{
  echo "| Recording | Ours: wall s | Ours: CPU s | Ours: MB per CPU s | FFmpeg -c copy: CPU s | FFmpeg: MB per CPU s | CPU ratio (goal <= 0.5) | AVI bytes ours / FFmpeg |"
  echo "|---|---|---|---|---|---|---|---|"
  echo "| $MINUTES min, $ours_bytes stream bytes | $(value seconds "$ours") | $ours_cpu | $ours_rate | $ffmpeg_cpu | $ffmpeg_rate | $ratio | $(value file_bytes "$ours") / $ffmpeg_bytes |"
} >"$OUT"
cat "$OUT"

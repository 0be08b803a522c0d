#!/usr/bin/env bash
# Live streams from the test camera of tests/standard-rig (on 127.0.0.1)
# through the network library for standard devices, against FFmpeg on the
# same streams in the same run: 1, 16 and 64 streams at once, CPU per
# stream-second (ours: bench_standard_live; FFmpeg: `ffmpeg -rtsp_transport
# tcp -i URL -c copy -f null -`, one process a stream, measured with
# bench_cputime), time from the start to the first frame (against ffprobe's
# first decoded frame) and resident memory per stream.
#
#   scripts/bench-standard.sh BIN_DIR RESULTS_DIR     (scripts/bench.sh runs it)
# Environment: PEXA_BENCH_STANDARD_SECONDS (10), PEXA_BENCH_STANDARD_COUNTS ("1 16 64").
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="$1" RESULTS="$2"
SECONDS_EACH="${PEXA_BENCH_STANDARD_SECONDS:-10}"
read -r -a COUNTS <<<"${PEXA_BENCH_STANDARD_COUNTS:-1 16 64}"
RIG="$ROOT/tests/standard-rig/rig.sh"
STATE="$RESULTS/standard-rig"
OUT="$RESULTS/standard-live.txt"
say() { printf 'bench: %s\n' "$*" >&2; }
source "$ROOT/scripts/lib/common.sh"
bash "$ROOT/scripts/setup.d/standard-rig.sh"  # the rig's packages (FFmpeg among them)
value() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }

mkdir -p "$RESULTS"
"$RIG" stop "$STATE" >/dev/null 2>&1 || true
"$RIG" start "$STATE" >"$RESULTS/standard-rig.log" 2>&1 || { say "the test rig did not start"; tail "$RESULTS/standard-rig.log" >&2; exit 1; }
trap '"$RIG" stop "$STATE" >/dev/null 2>&1' EXIT
# shellcheck disable=SC1091
source "$STATE/rig.env"
export PEXA_PASSWORD="$RIG_PASSWORD"

ffmpeg_streams() {  # <count> <seconds>: one FFmpeg a stream, all at once
  local pids=() i
  for ((i = 0; i < $1; i++)); do
    timeout -s INT "$2" ffmpeg -nostdin -v error -rtsp_transport tcp -i "rtsp://127.0.0.1:$RIG_RTSP_PORT/ch$((i % 2))/main" \
      -c copy -f null - >/dev/null 2>&1 &
    pids+=($!)
  done
  wait "${pids[@]}" || true
}
export -f ffmpeg_streams
export RIG_RTSP_PORT

first_frame_ffprobe() {  # median of five runs, ms
  local runs=() i start end
  for i in 1 2 3 4 5; do
    start=$(date +%s%N)
    ffprobe -v error -rtsp_transport tcp -select_streams v:0 -read_intervals '%+#1' -show_entries frame=pict_type \
      -of csv=p=0 "rtsp://127.0.0.1:$RIG_RTSP_PORT/ch0/main" >/dev/null 2>&1
    end=$(date +%s%N)
    runs+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p
}

{
  echo "| Streams | Ours: CPU ms per stream-second | FFmpeg -c copy: CPU ms per stream-second | Ratio (goal <= 0.5) | Ours: first frame, median / worst (ms) | Ours: resident memory per stream | FFmpeg: peak resident memory per process | Ours: frames delivered per second (the camera sends 50 a stream) |"
  echo "|---|---|---|---|---|---|---|---|"
} >"$OUT"
for count in "${COUNTS[@]}"; do
  say "standard live: $count streams for $SECONDS_EACH s (ours)"
  ours=$("$BIN/bench_standard_live" "$RIG_ONVIF_PORT" "$RIG_USER" "$count" "$SECONDS_EACH")
  say "standard live: $count streams for $SECONDS_EACH s (FFmpeg)"
  report="$RESULTS/standard-ffmpeg-$count.txt"
  rm -f "$report"
  "$BIN/bench_cputime" "$report" bash -c "ffmpeg_streams $count $SECONDS_EACH" >/dev/null
  ffmpeg_cpu=$(value cpu "$(cat "$report")")
  ffmpeg_rss=$(value maxrss_kib "$(cat "$report")")
  ffmpeg_ms=$(python3 -c "print(f'{1000 * $ffmpeg_cpu / ($count * $SECONDS_EACH):.3f}')")
  ours_ms=$(value cpu_ms_per_stream_second "$ours")
  ratio=$(python3 -c "print(f'{$ours_ms / $ffmpeg_ms:.2f}' if $ffmpeg_ms > 0 else '-')")
  echo "| $count | $ours_ms | $ffmpeg_ms | $ratio | $(value first_frame_ms_median "$ours") / $(value first_frame_ms_max "$ours") | $(value rss_kib_per_stream "$ours") KiB | $ffmpeg_rss KiB | $(value frames_per_second "$ours") |" >>"$OUT"
done
probe=$(first_frame_ffprobe)
echo "" >>"$OUT"
echo "ffprobe, start to its first video frame (median of 5): $probe ms" >>"$OUT"
cat "$OUT"

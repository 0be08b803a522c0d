#!/usr/bin/env bash
# The same bytes on both platforms: one recording of the simulated recorder
# downloaded with pexa through the Linux adapter and with pexa.exe through
# the Windows DLL under Wine, into an AVI file and into a plain file (and by
# pexa.exe to standard output); each pair must be byte-identical, and ffprobe
# must read the AVI. Before that,
# pexa.exe searches and logs in. Last, recordings around the autumn clock
# change of Europe/Berlin (the repeated hour) are listed by both in that zone
# (TZ for pexa and, under Wine, for Wine itself, which takes the system's
# zone from it): the same instants and lengths.
# Usage: compare_platforms.sh <Linux build dir> <Windows build dir>
# Exits 77 (skipped) when the Linux build has no pexa. Needs the Windows
# build's wineserver running (scripts/build-windows.sh starts it).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LINUX_BUILD="$(cd "$1" 2>/dev/null && pwd || echo "$1")"
WIN_BUILD="$(cd "$2" && pwd)"
[[ -x $LINUX_BUILD/bin/pexa ]] || { echo "no Linux pexa in $LINUX_BUILD/bin: skipped"; exit 77; }
OUT="$WIN_BUILD/same-bytes"
rm -rf "$OUT"
mkdir -p "$OUT"
windows_path() { echo "Z:${1//\//\\}"; }
# Local time decides which recordings the span finds: the same zone for both.
export TZ=UTC
span=(-d 192.168.1.64:8000 -c 0 --from "2025-01-10 00:00" --to "2025-01-11 00:00" --index 2 --overwrite)
status=0
devices="$(windows_path "$ROOT/demo/devices.json")"
# pexa.exe itself: the network search and a log-in with the device report.
# Their whole output is read first: a reader that leaves early (grep -q)
# would make pexa.exe fail its next write and exit with 8.
if found="$("$WIN_BUILD/wine-run" "$WIN_BUILD/bin/pexa.exe" --device-file "$devices" search)" &&
   report="$("$WIN_BUILD/wine-run" "$WIN_BUILD/bin/pexa.exe" --device-file "$devices" info -d 192.168.1.64:8000)" &&
   grep -q '^3 devices found' <<<"$found" && grep -q '^  channels (analogue + IP) *16\b' <<<"$report"; then
  echo "pexa.exe: search and info answer as on Linux"
else
  echo "pexa.exe: search or info failed"
  status=1
fi
for file in recording.avi recording.raw; do
  "$LINUX_BUILD/bin/pexa" --device-file "$ROOT/demo/devices.json" download "${span[@]}" "$OUT/linux-$file" \
    >/dev/null 2>&1
  "$WIN_BUILD/wine-run" "$WIN_BUILD/bin/pexa.exe" --device-file "$devices" \
    download "${span[@]}" "$(windows_path "$OUT/windows-$file")" >/dev/null 2>&1
  size=$(stat -c %s "$OUT/linux-$file")
  if [[ $size -gt 0 ]] && cmp "$OUT/linux-$file" "$OUT/windows-$file"; then
    echo "same bytes: $file ($size bytes) from Linux and from Windows"
  else
    echo "DIFFERENT: $file from Linux and from Windows"
    status=1
  fi
done
# pexa.exe's "-": the plain stream through standard output (a pipe pexa.exe
# relays), the bytes of the Linux plain file.
"$WIN_BUILD/wine-run" "$WIN_BUILD/bin/pexa.exe" --device-file "$devices" download "${span[@]}" --no-progress - \
  >"$OUT/windows-stdout.raw" 2>"$OUT/windows-stdout.log" || true
if cmp "$OUT/linux-recording.raw" "$OUT/windows-stdout.raw"; then
  echo "same bytes: pexa.exe download - ($(stat -c %s "$OUT/windows-stdout.raw") bytes) and the Linux plain file"
else
  echo "DIFFERENT: pexa.exe download - and the Linux plain file: $(tr '\n' ' ' <"$OUT/windows-stdout.log")"
  status=1
fi
if command -v ffprobe >/dev/null; then
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$OUT/windows-recording.avi")
  [[ ${frames:-0} -gt 0 ]] || { echo "ffprobe reads no video frames in the Windows AVI"; status=1; }
  echo "ffprobe: $frames video frames in the Windows AVI"
fi
# The repeated hour: the same records through both adapters in Europe/Berlin.
video="$ROOT/tests/fixtures/h264_704x576_25fps.h264"
zone_devices() {
  printf '%s\n' '{ "devices": [ { "address": "10.0.0.5", "port": 8000, "user": "admin", "password": "sim-only",' \
    "  \"channelCount\": 1, \"videoChannelCount\": 1, \"deviceKind\": 3, \"video\": \"$1\"," \
    '  "channels": [ { "recordings": [' \
    '    { "start": "2024-07-01 12:00:00", "end": "2024-07-01 12:10:00", "fileName": "summer.rec" },' \
    '    { "start": "2024-10-27 01:59:59", "end": "2024-10-27 02:00:30", "fileName": "across.rec" },' \
    '    { "start": "2024-10-27 02:30:00", "end": "2024-10-27 02:40:00", "fileName": "repeated.rec" },' \
    '    { "start": "2024-10-27 03:00:00", "end": "2024-10-27 03:10:00", "fileName": "after.rec" },' \
    '    { "start": "2024-10-27 02:30:00", "end": "2024-10-27 02:45:00", "fileName": "repeated-again.rec" },' \
    '    { "start": "2024-12-24 18:00:00", "end": "2024-12-24 18:30:00", "fileName": "winter.rec" } ] } ] } ] }'
}
zone_devices "$video" >"$OUT/berlin-linux.json"
zone_devices "Z:$video" >"$OUT/berlin-windows.json"
records=(records -d 10.0.0.5:8000 -c 0 --from 2024-01-01 --to 2025-01-01 --json)
TZ=Europe/Berlin "$LINUX_BUILD/bin/pexa" --device-file "$OUT/berlin-linux.json" "${records[@]}" >"$OUT/berlin-linux.txt" 2>&1 || true
TZ=Europe/Berlin "$WIN_BUILD/wine-run" "$WIN_BUILD/bin/pexa.exe" --device-file "$(windows_path "$OUT/berlin-windows.json")" \
  "${records[@]}" 2>&1 | tr -d '\r' >"$OUT/berlin-windows.txt" || true
if grep -q '"fileName":"across.rec"' "$OUT/berlin-linux.txt" && cmp -s "$OUT/berlin-linux.txt" "$OUT/berlin-windows.txt"; then
  echo "same records: the autumn clock change of Europe/Berlin listed alike by Linux and by Windows"
else
  echo "DIFFERENT: the records around the autumn clock change of Europe/Berlin"
  diff "$OUT/berlin-linux.txt" "$OUT/berlin-windows.txt" || true
  status=1
fi
exit "$status"

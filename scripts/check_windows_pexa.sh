#!/usr/bin/env bash
# pexa.exe under Wine against the demo's simulated recorder:
# - "live --output -" writes the stream to standard output byte for byte: its
#   bytes are those that "live --output FILE" stores (the shorter capture is
#   the start of the longer one);
# - channel names reach a console as the characters they are, whatever the
#   code pages (a pseudo-terminal gives pexa.exe a console under Wine), and
#   stay in the ANSI code page when redirected;
# - a download stopped by closing the console, log-off or shutdown is
#   stopped as by Ctrl-C: pexa.exe reports it, exits with 130 and leaves a
#   complete AVI file (ffprobe reads as many video frames as the header
#   counts). The events come from console_event_driver once the file holds
#   some frames, on a recorder that delivers slowly, so that the download is
#   still running.
# Usage: check_windows_pexa.sh <Windows build dir> <console_event_driver.exe>.
# Needs the build's wineserver running (scripts/build-windows.sh starts it).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
WIN_BUILD="$(cd "$1" && pwd)"
EVENT_DRIVER="$2"
OUT="$WIN_BUILD/pexa-exe-checks"
rm -rf "$OUT"
mkdir -p "$OUT"
windows_path() { echo "Z:${1//\//\\}"; }
devices="$(windows_path "$ROOT/demo/devices.json")"
# The wrapper's LANG gives the ANSI code page 936 unless LC_ALL says otherwise.
pexa() { env -u LC_ALL -u LC_CTYPE "$WIN_BUILD/wine-run" "$WIN_BUILD/bin/pexa.exe" --device-file "$devices" "$@"; }
pexa_1252() { LC_ALL=C.UTF-8 PEXA_DEVICE_CHARSET=GBK "$WIN_BUILD/wine-run" "$WIN_BUILD/bin/pexa.exe" --device-file "$devices" "$@"; }
# Byte patterns, whatever the caller's locale.
match() { LC_ALL=C grep -q "$@"; }
status=0
fail() { echo "FAILED: $*"; status=1; }

# Binary standard output.
live=(live -d 192.168.1.64:8000 -c 0 --seconds 2)
pexa "${live[@]}" --output - >"$OUT/stdout.raw" 2>"$OUT/stdout.log" || fail "live --output - exited with $?"
pexa "${live[@]}" --output "$(windows_path "$OUT/file.raw")" >"$OUT/file.log" 2>&1 || fail "live --output FILE exited with $?"
piped=$(stat -c %s "$OUT/stdout.raw")
stored=$(stat -c %s "$OUT/file.raw")
shorter=$((piped < stored ? piped : stored))
newlines=$(head -c "$shorter" "$OUT/file.raw" | tr -dc '\n' | wc -c)
if [[ $shorter -gt 0 && $newlines -gt 0 ]] && cmp -n "$shorter" "$OUT/stdout.raw" "$OUT/file.raw"; then
  echo "live --output -: $piped bytes, the same as the file's first ones ($newlines bytes 0x0A among them)"
else
  fail "live --output - ($piped bytes) differs from live --output FILE ($stored bytes)"
fi

# Names on a console: the recorder's names are GBK, read as GBK through
# PEXA_DEVICE_CHARSET while the ANSI code page is 1252 (LC_ALL=C.UTF-8), in
# which they have no characters. script(1) gives a pseudo-terminal; the
# console's escape sequences are taken out.
names=(config get names -d 192.168.1.64:8000)
command="$(printf '%q ' "$WIN_BUILD/wine-run" "$WIN_BUILD/bin/pexa.exe" --device-file "$devices" "${names[@]}")"
LC_ALL=C.UTF-8 PEXA_DEVICE_CHARSET=GBK timeout 120 script -qec "$command" /dev/null </dev/null |
  sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r' >"$OUT/console.txt" || true
if match '大门' "$OUT/console.txt" && match '停车场' "$OUT/console.txt"; then
  echo "names on a console: shown as the characters they are"
else
  fail "names on a console: $(tr '\n' ' ' <"$OUT/console.txt")"
fi
# Redirected, the ANSI code page as before: 1252 has no such characters, 936
# gives the GBK bytes.
pexa_1252 "${names[@]}" >"$OUT/ansi-1252.txt" 2>&1 || true
match '^   0  ??'$'\r''\?$' "$OUT/ansi-1252.txt" || fail "names redirected under 1252: $(head -3 "$OUT/ansi-1252.txt")"
pexa "${names[@]}" >"$OUT/ansi-936.txt" 2>&1 || true
match $'^   0  \xB4\xF3\xC3\xC5' "$OUT/ansi-936.txt" || fail "names redirected under 936: $(head -3 "$OUT/ansi-936.txt")"
[[ $status -eq 0 ]] && echo "names redirected: in the ANSI code page (1252 and 936)"

# The console's ending events during a download.
fixtures="$(windows_path "$ROOT/tests/fixtures")"
sed -e 's/"deliveryRate": [0-9]*/"deliveryRate": 40000/' -e "s#\"\.\./tests/fixtures#\"${fixtures//\\//}#g" \
  "$ROOT/demo/devices.json" >"$OUT/slow-devices.json"
slow="$(windows_path "$OUT/slow-devices.json")"
export TZ=UTC  # the span below names the recorder's recordings in UTC
for entry in "2=closing the console" "5=log-off" "6=shutdown"; do
  event="${entry%%=*}" reason="${entry#*=}"
  avi="$OUT/event-$event.avi"
  command="pexa.exe --device-file $slow download -d 192.168.1.64:8000 -c 0 --from \"2025-01-10 00:00\" --to \"2025-01-11 00:00\" --index 2 --overwrite $(windows_path "$avi")"
  result=0
  (cd "$WIN_BUILD/bin" && env -u LC_ALL -u LC_CTYPE "$WIN_BUILD/wine-run" "$EVENT_DRIVER" "$event" "$(windows_path "$avi")" 80000 "$command") \
    >"$OUT/event-$event.txt" 2>&1 || result=$?
  frames=""
  if command -v ffprobe >/dev/null; then
    frames="$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_frames,nb_read_packets \
      -of csv=p=0 "$avi" 2>/dev/null || true)"
  fi
  if [[ $result -eq 130 ]] && match "^stopped by $reason after" "$OUT/event-$event.txt" &&
     [[ ( -z $frames && ! -x "$(command -v ffprobe)" ) ||
        ( -n $frames && ${frames%%,*} -gt 1 && ${frames%%,*} == "${frames#*,}" ) ]]; then
    echo "event $event ($reason): the download stopped as by Ctrl-C, exit 130, the AVI complete (${frames%%,*} frames)"
  else
    fail "event $event ($reason): exit $result, frames (header,read) ${frames:-none}: $(tr '\n' ' ' <"$OUT/event-$event.txt")"
  fi
done
exit "$status"

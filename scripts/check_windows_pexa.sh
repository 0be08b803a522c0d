#!/usr/bin/env bash
# pexa.exe under Wine against the demo's simulated recorder:
# - "live --output -" writes the stream to standard output byte for byte: its
#   bytes are those that "live --output FILE" stores (the shorter capture is
#   the start of the longer one);
# - channel names reach a console as the characters they are, whatever the
#   code pages (a pseudo-terminal gives pexa.exe a console under Wine), and
#   stay in the ANSI code page when redirected.
# Usage: check_windows_pexa.sh <Windows build dir>. Needs the build's
# wineserver running (scripts/build-windows.sh starts it).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
WIN_BUILD="$(cd "$1" && pwd)"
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
exit "$status"

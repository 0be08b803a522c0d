#!/usr/bin/env bash
# The Windows zip runs as it is: makes it with CPack from the Windows build,
# unpacks it into a temporary folder and runs pexa.exe --version from there
# under Wine, with no search path into the build or the tool chain (so a DLL
# missing from the zip fails the check).
# A network search against the demo devices then shows that the adapter and
# its DLLs load from there too.
# Usage: check_windows_zip.sh <Windows build dir>
# Needs the build's Wine prefix (scripts/build-windows.sh sets it up).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "$1" && pwd)"
rm -rf "$BUILD/packages"
cpack --config "$BUILD/CPackConfig.cmake" -G ZIP >/dev/null
zip="$(find "$BUILD/packages" -maxdepth 1 -name '*.zip' | head -1)"
[[ -n $zip ]] || { echo "windows zip: CPack made no zip"; exit 1; }
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$zip")
pexa="$(find "$unpacked" -path '*/bin/pexa.exe' | head -1)"
[[ -n $pexa ]] || { echo "windows zip: no bin/pexa.exe in $(basename "$zip")"; exit 1; }
echo "windows zip: $(basename "$zip"), $(stat -c %s "$zip") bytes:" \
  "$(cd "$(dirname "$pexa")" && ls -- *.dll | tr '\n' ' ')"
run_unpacked() {
  (cd "$(dirname "$pexa")" && env -u WINEPATH WINEDEBUG=-all WINEPREFIX="$BUILD/wine-prefix" WINEARCH=win32 \
    WINEDLLOVERRIDES='mscoree,mshtml=' DISPLAY= wine ./pexa.exe "$@" </dev/null | tr -d '\r')
}
version="$(run_unpacked --version)" && [[ -n $version ]] ||
  { echo "windows zip: pexa.exe --version failed from the unpacked zip"; exit 1; }
echo "windows zip: pexa.exe --version from the unpacked zip: $version"
devices="Z:$(echo "$ROOT/demo/devices.json" | tr / '\\')"
# The first line, once pexa.exe has written all (head would leave early and
# make its next write fail).
found="$(run_unpacked --device-file "$devices" search | sed -n 1p)"
[[ $found == "3 devices found" ]] ||
  { echo "windows zip: pexa.exe search from the unpacked zip: '$found', not 3 devices"; exit 1; }
echo "windows zip: pexa.exe search from the unpacked zip: $found"

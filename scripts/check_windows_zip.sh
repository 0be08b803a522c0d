#!/usr/bin/env bash
# The Windows zip runs as it is: makes it with CPack from the Windows build,
# unpacks it into a temporary folder and runs from there under Wine, with no
# search path into the build or the tool chain (so a DLL missing from the
# zip fails the check) and no argument that points outside the unpacked
# folder:
# - pexa.exe --version, then search, info, records and an AVI download into
#   missing folders named with backslashes, against the demo device file the
#   zip carries (pexa.exe falls back to it);
# - the version resources of the DLLs and pexa.exe, read back by Windows;
# - a client built as Microsoft's tools build it (clang in Microsoft mode,
#   freestanding, linked by lld-link against the zip's lib/PexaAdapter.lib
#   and a kernel32 import library made the same way): it logs in, searches
#   and downloads a recording into an AVI that ffprobe reads.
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
fail() { echo "windows zip: $*"; exit 1; }
top="$(dirname "$(dirname "$pexa")")"
for file in lib/PexaAdapter.lib lib/PexaAdapter.def bin/Qt6CorePexa.dll demo/devices.json \
            demo/media/h264_704x576_25fps.h264 doc/README.md doc/copyright doc/docs/api.md; do
  [[ -e $top/$file ]] || fail "$file is missing"
done
[[ ! -e $top/bin/Qt6Core.dll ]] || fail "bin/Qt6Core.dll: Qt without the library infix"

# pexa.exe on its own: the demo device file from the zip, found by itself.
# The first line, once pexa.exe has written all (head would leave early and
# make its next write fail).
unpacked_pexa() { run_unpacked "$@" 2>&1; }
found="$(run_unpacked search | sed -n 1p)"
[[ $found == "3 devices found" ]] || fail "pexa.exe search from the unpacked zip: '$found', not 3 devices"
echo "windows zip: pexa.exe search: $found"
verbose="$(unpacked_pexa -v search)"
[[ $verbose == *"using the demo device file "*'demo/devices.json'* ]] ||
  fail "pexa.exe -v search does not name the demo device file: $verbose"
[[ $verbose == *"loading "*'PexaAdapter.dll'* ]] || fail "pexa.exe -v does not name PexaAdapter.dll: $verbose"
help="$(run_unpacked --help)"
[[ $help == *"PexaAdapter.dll"* && $help != *"libPexaAdapter.so"* ]] ||
  fail "pexa.exe --help does not name PexaAdapter.dll alone"
info="$(run_unpacked info 2>/dev/null | sed -n 1p)"
[[ $info == "device 192.168.1.64:8000, login 1" ]] || fail "pexa.exe info: '$info'"
echo "windows zip: pexa.exe info: $info"
records="$(run_unpacked records --from 2025-01-10 --to 2025-01-11 | sed -n 1p)"
[[ $records == *": 3" ]] || fail "pexa.exe records: '$records'"
echo "windows zip: pexa.exe records: $records"
# Missing folders, named with backslashes, are made as with slashes.
run_unpacked -q download --no-progress --at "2025-01-10 08:31" 'out\new\dir\first.avi' >/dev/null ||
  fail "pexa.exe download into out\\new\\dir\\first.avi failed"
avi="$top/bin/out/new/dir/first.avi"
[[ -s $avi ]] || fail "pexa.exe download: no $avi"
frames() { ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames -of csv=p=0 "$1" | tr '\n' ' '; }
if command -v ffprobe >/dev/null; then
  echo "windows zip: pexa.exe download into out\\new\\dir\\first.avi (folders made): $(frames "$avi")(codec,frames)"
fi

# The version resources, as Windows reads them.
reader="$BUILD/bin/read_version_resources.exe"
if [[ -e $reader ]]; then
  cp "$reader" "$top/bin/"
  run_unpacked_program() {
    (cd "$top/bin" && env -u WINEPATH WINEDEBUG=-all WINEPREFIX="$BUILD/wine-prefix" WINEARCH=win32 \
      WINEDLLOVERRIDES='mscoree,mshtml=' DISPLAY= "$@" </dev/null | tr -d '\r')
  }
  version="$(sed -n 's/^project(PexaAdapter VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
  resources="$(run_unpacked_program wine ./read_version_resources.exe "$version" PexaAdapter.dll NetSDK.dll \
    StreamReaderModule.dll pexa.exe)" || { echo "$resources"; fail "version resources"; }
  rm -f "$top/bin/read_version_resources.exe"
  [[ $(grep -c "original file name" <<<"$resources") -eq 4 ]] ||
    { echo "$resources"; fail "the version resources were not read back"; }
  echo "windows zip: version resources read back by Windows:"
  sed 's/^/  /' <<<"$resources"
fi

# A client built with Microsoft's conventions, linked against the zip's
# PexaAdapter.lib.
"$ROOT/tests/install/check_msvc_client.sh" "$top" "$BUILD/wine-prefix"

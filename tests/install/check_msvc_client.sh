#!/usr/bin/env bash
# Builds tests/install/msvc_client.c as Microsoft's tools build a 32-bit
# client, against an unpacked Windows zip: clang in Microsoft mode
# (i686-pc-windows-msvc, freestanding, no Microsoft header; the client
# header must compile without a warning), lld-link against the zip's
# lib/PexaAdapter.lib and a kernel32 import library made with llvm-dlltool
# the same way. Runs it under Wine in the zip's bin/ with the zip's demo
# device file, and reads the AVI it downloads with ffprobe.
#   check_msvc_client.sh UNPACKED_ZIP_FOLDER WINE_PREFIX
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$1" && pwd)" prefix="$2"
fail() { echo "msvc client: $*"; exit 1; }
for tool in clang lld-link llvm-dlltool; do
  command -v "$tool" >/dev/null || fail "$tool is missing (Debian: clang, lld, llvm)"
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

clang --target=i686-pc-windows-msvc -ffreestanding -nostdlibinc -fno-builtin -std=c11 -O1 \
  -Wall -Wextra -Wpedantic -Werror -I"$top/include" -c "$HERE/msvc_client.c" -o "$work/msvc_client.obj" ||
  fail "the client (and pexa_adapter.h) does not compile cleanly in Microsoft mode"
# The kernel32 functions the client calls, __stdcall-decorated as Microsoft's
# compiler names them; -k imports them by their plain names.
printf '%s\n' 'LIBRARY kernel32.dll' 'EXPORTS' '  GetStdHandle@4' '  WriteFile@20' '  Sleep@4' \
  '  ExitProcess@4' '  GetCommandLineA@0' >"$work/kernel32.def"
llvm-dlltool -m i386 -k -d "$work/kernel32.def" -l "$work/kernel32.lib"
lld-link /nologo /subsystem:console /entry:ClientMain /nodefaultlib /out:"$work/msvc_client.exe" \
  "$work/msvc_client.obj" "$top/lib/PexaAdapter.lib" "$work/kernel32.lib" >/dev/null ||
  fail "lld-link cannot link the client against lib/PexaAdapter.lib"
echo "msvc client: built with clang --target=i686-pc-windows-msvc, linked by lld-link against lib/PexaAdapter.lib"

cp "$work/msvc_client.exe" "$top/bin/"
rm -f "$top/bin/msvc-first.avi"
output="$(cd "$top/bin" && env -u WINEPATH NETSDK_DEVICE_FILE='..\demo\devices.json' WINEDEBUG=-all \
  WINEPREFIX="$prefix" WINEARCH=win32 WINEDLLOVERRIDES='mscoree,mshtml=' DISPLAY= \
  wine ./msvc_client.exe msvc-first.avi </dev/null 2>&1 | tr -d '\r')" ||
  { echo "$output"; fail "the client failed under Wine"; }
rm -f "$top/bin/msvc_client.exe"
sed 's/^/  /' <<<"$output"
avi="$top/bin/msvc-first.avi"
[[ -s $avi ]] || fail "no AVI was written"
if command -v ffprobe >/dev/null; then
  frames="$(ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames -of csv=p=0 "$avi" | tr '\n' ' ')"
  [[ $frames == *h264,* && $frames == *pcm_s16le,* ]] || fail "ffprobe does not read the AVI: $frames"
  echo "msvc client: ffprobe reads its AVI: $frames(codec,frames per stream)"
fi
rm -f "$avi"

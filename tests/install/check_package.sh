#!/usr/bin/env bash
# Makes the Debian package of the build with CPack, unpacks it into a
# throwaway root (dpkg -x, no installation), checks its control fields,
# Debian's layout (the libraries in a private folder, the documents with a
# copyright file, the man page compressed) and that its binaries carry no
# folder of the build, and runs the unpacked pexa: --version, then search,
# info, records and an AVI download against the demo device file it carries,
# with no argument or setting that points outside the unpacked tree.
#   check_package.sh BUILD_DIR VERSION ARCHITECTURE [MULTIARCH]
set -euo pipefail
build="$1" version="$2" architecture="$3" multiarch="${4:-}"
private="usr/lib/${multiarch:+$multiarch/}pexa-adapter"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >/dev/null
debs=("$work"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -e ${debs[0]} ]] || fail "expected one .deb, found: ${debs[*]}"
deb="${debs[0]}"
[[ $(dpkg-deb -f "$deb" Package) == pexa-adapter ]] || fail "package name"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "version $(dpkg-deb -f "$deb" Version)"
[[ $(dpkg-deb -f "$deb" Architecture) == "$architecture" ]] || fail "architecture"
dpkg-deb -f "$deb" Depends | grep -q libqt6core6 || fail "no dependency on the Qt core library"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/pexa "$private"/libPexaAdapter.so "$private"/libNetSDK.so "$private"/libStreamReaderModule.so \
            "$private"/SDK/LUMAR/StreamReaderModule.dll usr/include/pexa_adapter.h \
            "usr/lib/${multiarch:+$multiarch/}pkgconfig/pexa-adapter.pc" \
            usr/share/doc/pexa-adapter/copyright usr/share/doc/pexa-adapter/README.md \
            usr/share/doc/pexa-adapter/docs/api.md usr/share/man/man1/pexa.1.gz \
            usr/share/pexa-adapter/demo/devices.json usr/share/pexa-adapter/demo/media/h264_704x576_25fps.h264; do
  [[ -e $root/$file ]] || fail "$file is missing"
done
# Nothing of ours straight in usr/lib, no page left uncompressed.
stray=$(find "$root/usr/lib" -maxdepth 1 -type f; find "$root/usr/share/man" -type f ! -name '*.gz')
[[ -z $stray ]] || fail "outside Debian's layout: $stray"
gzip -t "$root/usr/share/man/man1/pexa.1.gz" || fail "pexa.1.gz is not gzip"
# No search path names a folder of this machine, and (but for sanitizer
# builds, whose instrumentation keeps source paths) no byte names the build.
while IFS= read -r -d '' file; do
  head -c 4 "$file" | grep -q $'^\x7fELF' || continue
  if readelf -d "$file" | grep -E '\((RPATH|RUNPATH)\)' | grep -v '\[\$ORIGIN\]'; then
    fail "$file has a search path other than \$ORIGIN"
  fi
done < <(find "$root" -type f -print0)
real_build=$(cd "$build" && pwd -P)
if ! readelf -d "$root/$private/libPexaAdapter.so" | grep -qE 'NEEDED.*lib(a|t|ub)san' &&
   grep -rlF "$real_build" "$root" >/dev/null; then
  fail "files name the build folder: $(grep -rlF "$real_build" "$root" | tr '\n' ' ')"
fi

shown=$("$root/usr/bin/pexa" --version)
[[ $shown == "pexa $version" ]] || fail "pexa --version shows \"$shown\""
echo "package: $(basename "$deb") unpacked; $shown"

# The unpacked pexa on its own: the demo device file it carries, the
# adapter from the private folder, the AVI written inside the tree.
cd "$root"
unpacked() { env -u NETSDK_DEVICE_FILE -u PEXA_PASSWORD ./usr/bin/pexa "$@"; }
found=$(unpacked -v search 2>"$work/search.err" | sed -n 1p)
[[ $found == "3 devices found" ]] || fail "pexa search: '$found'"
grep -qF "using the demo device file $root/usr/bin/../share/pexa-adapter/demo/devices.json" "$work/search.err" ||
  fail "pexa -v search does not name the demo device file: $(cat "$work/search.err")"
grep -qF "loading $root/usr/bin/../${private#usr/}/libPexaAdapter.so" "$work/search.err" ||
  fail "pexa -v does not load the adapter from $private: $(cat "$work/search.err")"
echo "package: pexa search: $found"
info=$(unpacked info 2>/dev/null | sed -n 1p)
[[ $info == "device 192.168.1.64:8000, login 1" ]] || fail "pexa info: '$info'"
echo "package: pexa info: $info"
records=$(unpacked records --from 2025-01-10 --to 2025-01-11 | sed -n 1p)
[[ $records == *": 3" ]] || fail "pexa records: '$records'"
echo "package: pexa records: $records"
unpacked -q download --at "2025-01-10 08:31" --no-progress first.avi || fail "pexa download"
if command -v ffprobe >/dev/null; then
  frames=$(ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames -of csv=p=0 first.avi | tr '\n' ' ')
  [[ $frames == *h264,* ]] || fail "ffprobe does not read the AVI: $frames"
  echo "package: pexa download into an AVI: $frames(codec,frames per stream)"
else
  [[ -s first.avi ]] || fail "pexa download wrote nothing"
fi

#!/usr/bin/env bash
# Makes the Debian package of the build with CPack, unpacks it into a
# throwaway root (dpkg -x, no installation), checks its control fields and
# that its binaries carry no folder of the build, and runs the unpacked
# `pexa --version`.
#   check_package.sh BUILD_DIR VERSION ARCHITECTURE
set -euo pipefail
build="$1" version="$2" architecture="$3"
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
for file in usr/bin/pexa usr/lib/libPexaAdapter.so usr/lib/SDK/LUMAR/StreamReaderModule.dll \
            usr/include/pexa_adapter.h usr/lib/pkgconfig/pexa-adapter.pc; do
  [[ -e $root/$file ]] || fail "$file is missing"
done
# No search path names a folder of this machine, and (but for sanitizer
# builds, whose instrumentation keeps source paths) no byte names the build.
while IFS= read -r -d '' file; do
  head -c 4 "$file" | grep -q $'^\x7fELF' || continue
  if readelf -d "$file" | grep -E '\((RPATH|RUNPATH)\)' | grep -v '\[\$ORIGIN\]'; then
    fail "$file has a search path other than \$ORIGIN"
  fi
done < <(find "$root" -type f -print0)
real_build=$(cd "$build" && pwd -P)
if ! readelf -d "$root/usr/lib/libPexaAdapter.so" | grep -qE 'NEEDED.*lib(a|t|ub)san' &&
   grep -rlF "$real_build" "$root" >/dev/null; then
  fail "files name the build folder: $(grep -rlF "$real_build" "$root" | tr '\n' ' ')"
fi

shown=$("$root/usr/bin/pexa" --version)
[[ $shown == "pexa $version" ]] || fail "pexa --version shows \"$shown\""
echo "package: $(basename "$deb") unpacked; $shown"

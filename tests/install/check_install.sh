#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks what landed there and
# that no installed binary names a folder of this machine in its RUNPATH,
# moves the tree, and builds the linked example client against the moved
# tree both ways an outside project does (pkg-config and find_package). Both
# builds, and the installed pexa, then run against the example device file.
#   check_install.sh BUILD_DIR SOURCE_DIR C_COMPILER "C_FLAGS" "LINKER_FLAGS"
set -euo pipefail
build="$1" source="$2" cc="$3" cflags="$4" ldflags="$5"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/first" >/dev/null
for file in lib/libPexaAdapter.so lib/libNetSDK.so lib/standard/libNetSDK.so lib/libStreamReaderModule.so \
            lib/SDK/LUMAR/StreamReaderModule.dll include/pexa_adapter.h bin/pexa \
            share/pexa-adapter/demo/devices.json share/doc/pexa-adapter/copyright \
            lib/pkgconfig/pexa-adapter.pc lib/cmake/PexaAdapter/PexaAdapterConfig.cmake \
            lib/cmake/PexaAdapter/PexaAdapterConfigVersion.cmake; do
  [[ -e $work/first/$file ]] || fail "$file is missing"
done

# Every search path an installed binary carries starts at its own folder.
while IFS= read -r -d '' file; do
  head -c 4 "$file" | grep -q $'^\x7fELF' || continue
  readelf -d "$file" | grep -q '(RPATH)' && fail "$file has an RPATH (not RUNPATH)"
  runpath=$(readelf -d "$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  # Each entry $ORIGIN or below it; an empty entry would mean the current directory.
  [[ -z $runpath || $runpath =~ ^'$ORIGIN'(/[^:]*)?(:'$ORIGIN'(/[^:]*)?)*$ ]] ||
    fail "$file has RUNPATH $runpath"
done < <(find "$work/first" -type f -print0)

# Nothing in the tree depends on where it was installed.
mv "$work/first" "$work/prefix"
prefix="$work/prefix"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
read -r -a pc_flags <<<"$(pkg-config --cflags --libs pexa-adapter)"
libdir=$(pkg-config --variable=libdir pexa-adapter)
read -r -a extra_cflags <<<"$cflags"
read -r -a extra_ldflags <<<"$ldflags"
"$cc" "${extra_cflags[@]}" "${extra_ldflags[@]}" -std=c11 -o "$work/consumer-pkgconfig" \
  "$source/examples/linked_client.c" "$source/examples/download_first_recording.c" \
  "${pc_flags[@]}" -pthread "-Wl,-rpath,$libdir"

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$source/tests/install/consumer" -B "$work/consumer" "${generator[@]}" \
  -DCMAKE_C_COMPILER="$cc" "-DCMAKE_C_FLAGS=$cflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
  -DCMAKE_PREFIX_PATH="$prefix" -DPEXA_EXAMPLES_DIR="$source/examples" >/dev/null
cmake --build "$work/consumer" >/dev/null

# The AVI writer loads SDK/LUMAR/StreamReaderModule.dll below the current
# directory: run where the installed copy is.
cd "$prefix/lib"
check="$source/tests/examples/check_avi_download.sh"
devices="$source/examples/devices.json"
"$check" "$devices" "$work/pkgconfig.avi" "$work/consumer-pkgconfig" "$work/pkgconfig.avi"
"$check" "$devices" "$work/cmake.avi" "$work/consumer/consumer" "$work/cmake.avi"

# The installed pexa finds the installed adapter in ../lib.
cd "$work"
NETSDK_DEVICE_FILE="$devices" "$prefix/bin/pexa" search | grep -q 10.0.0.5 ||
  fail "the installed pexa does not find the example device"
# Without a device file, the demo device file installed with it.
found=$(env -u NETSDK_DEVICE_FILE "$prefix/bin/pexa" search | sed -n 1p)
[[ $found == "3 devices found" ]] || fail "the installed pexa without a device file: '$found'"
echo "install: complete, relocatable, both consumers and pexa ran"

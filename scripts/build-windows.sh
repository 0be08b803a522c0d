#!/usr/bin/env bash
# Cross-builds the project as 32-bit Windows DLLs and programs with
# MinGW-w64 into build-win32/ (or $PEXA_WIN32_BUILD_DIR) and runs the test
# suite there under Wine. Installs the tool chain and Wine first (as root);
# builds Qt Core and GoogleTest for MinGW once, into a cache outside the
# repository ($PEXA_WIN32_CACHE, by default ~/.cache/pexa-win32) keyed by the
# Qt and compiler versions, so a second run reuses them.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${PEXA_WIN32_BUILD_DIR:-$ROOT/build-win32}"
CACHE="${PEXA_WIN32_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pexa-win32}"
TOOLCHAIN="$ROOT/cmake/mingw-w64-i686.cmake"
QT_VERSION=6.4.2
# Our Qt carries a library infix (Qt6CorePexa.dll) so that it never resolves to
# a client's own Qt of the same version built with another compiler.
QT_INFIX=Pexa
JOBS="${PEXA_WIN32_JOBS:-$(nproc)}"

# clang, lld and llvm: PexaAdapter.lib for Microsoft's linker (llvm-dlltool)
# and the zip check's client built as Microsoft's tools build it.
PACKAGES=(cmake ninja-build dpkg-dev binutils-mingw-w64-i686 g++-mingw-w64-i686-posix
          qt6-base-dev qt6-base-dev-tools googletest wine wine32:i386 wine64 ffmpeg
          clang lld llvm)

log() { echo "build-windows: $*" >&2; }
source "$ROOT/scripts/lib/common.sh"
install_missing build-windows "${PACKAGES[@]}" locales

# Wine takes the ANSI code page from the locale: zh_CN gives 936 (GBK). The
# host needs that locale (UTF-8, so that file names stay as they are).
if ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
  if [[ $(id -u) -eq 0 ]] && command -v localedef >/dev/null && [[ -e /usr/share/i18n/locales/zh_CN ]]; then
    grep -qsx 'zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >>/etc/locale.gen
    localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
  else
    log "locale zh_CN.UTF-8 is missing: the code-page 936 tests skip"
  fi
fi

CXX=i686-w64-mingw32-g++-posix
GCC_VERSION="$(dpkg-query -W -f='${Version}' g++-mingw-w64-i686-posix)"
PREFIX="$CACHE/qt-$QT_VERSION$QT_INFIX-gcc-$GCC_VERSION"
MINGW_RUNTIME="/usr/lib/gcc/i686-w64-mingw32/$(i686-w64-mingw32-gcc-posix -dumpversion)"

# Debian's qt6-base source, with its patches applied.
fetch_qt_source() {
  local list=/etc/apt/sources.list.d/pexa-deb-src.sources
  if ! grep -qs '^Types: deb-src' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null ||
     ! apt-cache showsrc qt6-base >/dev/null 2>&1; then
    [[ $(id -u) -eq 0 ]] || { log "needs a deb-src line for bookworm (run as root)"; return 1; }
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' \
      'Suites: bookworm bookworm-updates' 'Components: main' \
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' >"$list"
    ( flock 9; apt-get -o DPkg::Lock::Timeout=900 update -qq ) 9>/var/lock/pexa-install.lock
  fi
  (cd "$1" && apt-get source -qq "qt6-base=$QT_VERSION*" >/dev/null 2>&1 ||
              apt-get source -qq qt6-base >/dev/null)
}

# Qt Core and GoogleTest for MinGW into $PREFIX, unless they are there.
build_prefix() {
  [[ -e $PREFIX/.complete ]] && return 0
  log "building Qt $QT_VERSION Core and GoogleTest for MinGW into $PREFIX"
  local work="$CACHE/work-$$"
  rm -rf "$work" "$PREFIX"
  mkdir -p "$work"
  fetch_qt_source "$work"
  local src
  src="$(find "$work" -maxdepth 1 -type d -name "qtbase-*" -o -maxdepth 1 -type d -name "qt6-base-*" | head -1)"
  [[ -n $src ]] || { log "no qt6-base source found in $work"; return 1; }
  cmake -G Ninja -S "$src" -B "$work/qt-build" -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DPEXA_WIN32_PREFIX="$PREFIX" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DQT_LIBINFIX="$QT_INFIX" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_gui=OFF -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_testlib=OFF \
    -DFEATURE_xml=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF -DFEATURE_widgets=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_zstd=OFF \
    -DFEATURE_pkg_config=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_zlib=OFF \
    -DFEATURE_system_doubleconversion=OFF >"$work/qt-configure.log" 2>&1 ||
    { tail -40 "$work/qt-configure.log" >&2; return 1; }
  cmake --build "$work/qt-build" -j "$JOBS" >"$work/qt-build.log" 2>&1 ||
    { tail -40 "$work/qt-build.log" >&2; return 1; }
  cmake --install "$work/qt-build" >/dev/null
  cmake -G Ninja -S /usr/src/googletest -B "$work/gtest-build" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DPEXA_WIN32_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" >/dev/null
  cmake --build "$work/gtest-build" -j "$JOBS" >/dev/null
  cmake --install "$work/gtest-build" >/dev/null
  rm -rf "$work"
  touch "$PREFIX/.complete"
}

# The Wine side: a 32-bit prefix below the build folder and the wrapper
# through which CTest runs the programs (the MinGW runtime's and Qt's DLLs on
# WINEPATH). LANG gives Wine the ANSI code page: 936 for the text tests; a
# test picks another with PEXA_WINE_LANG (C.UTF-8: 1252).
WINE_PREFIX="$BUILD_DIR/wine-prefix"
EMULATOR="$BUILD_DIR/wine-run"
windows_path() { echo "Z:${1//\//\\}"; }
write_emulator() {
  mkdir -p "$BUILD_DIR"
  cat >"$EMULATOR" <<WRAPPER
#!/bin/sh
# Runs a Windows program of this build under Wine (written by build-windows.sh).
export WINEDEBUG=-all WINEPREFIX='$WINE_PREFIX' WINEARCH=win32 WINEDLLOVERRIDES='mscoree,mshtml='
export WINEPATH='$(windows_path "$MINGW_RUNTIME");$(windows_path /usr/i686-w64-mingw32/lib);$(windows_path "$PREFIX/bin")'
export LANG="\${PEXA_WINE_LANG:-zh_CN.UTF-8}"
unset DISPLAY
exec wine "\$@"
WRAPPER
  chmod +x "$EMULATOR"
}

# One wineserver for the whole run: started before anything runs under Wine
# and stopped at the end, also on failure.
start_wineserver() {
  mkdir -p "$WINE_PREFIX"
  [[ -e $WINE_PREFIX/system.reg ]] ||
    WINEDEBUG=-all WINEPREFIX="$WINE_PREFIX" WINEARCH=win32 wine wineboot -i </dev/null >/dev/null 2>&1
  WINEPREFIX="$WINE_PREFIX" wineserver -p || true  # one may be running already
  WINEDEBUG=-all WINEPREFIX="$WINE_PREFIX" WINEARCH=win32 wine wineboot </dev/null >/dev/null 2>&1 || true
}
stop_wineserver() { WINEPREFIX="$WINE_PREFIX" wineserver -k 2>/dev/null || true; }

# Runs the suite under Wine. Called inside a mount namespace of its own
# (unshare -m) where a 4 MiB tmpfs is mounted for the disk-full tests; the
# wineserver, which opens the files, starts inside the namespace too.
SMALL_DISK="$BUILD_DIR/small-disk"
run_tests() {
  local small_disk_ok=0 log="$BUILD_DIR/wine-ctest.log" status
  if [[ ${1:-} == --with-small-disk ]]; then
    mkdir -p "$SMALL_DISK"
    mount --make-rprivate / 2>/dev/null || true
    mount -t tmpfs -o size=4m pexa-small-disk "$SMALL_DISK" && small_disk_ok=1
  fi
  if ((small_disk_ok)); then
    export PEXA_SMALL_DISK="$(windows_path "$SMALL_DISK")"
  else
    log "no private tmpfs could be mounted: the small-disk cases skip"
  fi
  trap stop_wineserver EXIT
  start_wineserver
  # ctest's status is taken inside the list: a failing pipeline would end
  # the script here (errexit, pipefail) before the second run.
  status=0
  PEXA_STRESS_SECONDS="${PEXA_STRESS_SECONDS:-20}" \
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(pexa_test_jobs)" --timeout 600 2>&1 | tee "$log" ||
    status=${PIPESTATUS[0]}
  # A test program that passed (or skipped) and then crashed as its process
  # ended has been seen under Wine on a loaded machine, also programs that run
  # nothing but the stream parser (about 1 in 250 on 2 busy cores; never in
  # about 900 runs alone, side by side or beside a CPU hog). Failed tests run
  # once more, each alone, and every such test is named: a test failing twice
  # fails the run.
  if ((status != 0)); then
    local failed
    # The names under "The following tests FAILED:" (not those that did not run).
    failed="$(awk '/^The following tests FAILED:/ { listed = 1; next }
                   listed && /^[[:space:]]*[0-9]+ - / { sub(/^[[:space:]]*[0-9]+ - /, ""); sub(/ \([A-Za-z ]*\)$/, ""); sub(/  # GetParam.*$/, ""); print; next }
                   { listed = 0 }' "$log" | tr '\n' ' ')"
    echo "build-windows: failed once, run again alone: $failed"
    status=0
    PEXA_STRESS_SECONDS="${PEXA_STRESS_SECONDS:-20}" \
      ctest --test-dir "$BUILD_DIR" --output-on-failure --rerun-failed --timeout 600 2>&1 | tee -a "$log" ||
      status=${PIPESTATUS[0]}
    ((status == 0)) && echo "build-windows: passed when run again: $failed"
  fi
  stop_wineserver
  ((small_disk_ok)) && umount "$SMALL_DISK"
  local ran skipped
  ran="$(grep -o 'tests failed out of [0-9]*' "$log" | head -1 | grep -o '[0-9]*$' || echo 0)"
  skipped="$(grep -c '\*\*\*Skipped\|Not Run (Disabled)' "$log" || true)"
  show_stress_counts "$BUILD_DIR" windows
  echo "build-windows: $ran tests run under Wine ($skipped of them skipped)"
  return "$status"
}

if [[ ${1:-} == --run-tests-inside ]]; then
  run_tests --with-small-disk
  exit $?
fi

build_prefix
[[ ${1:-} == --prefix-only ]] && exit 0

write_emulator
trap stop_wineserver EXIT
start_wineserver

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DPEXA_WIN32_PREFIX="$PREFIX" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$EMULATOR" -DPEXA_MINGW_RUNTIME="$MINGW_RUNTIME" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DPEXA_BUILD_BENCH=OFF -DPEXA_FUZZ=OFF \
  "-DPEXA_TEST_COMPILE_OPTIONS=$PEXA_CHEAP_TEST_OPTIONS" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" -- ${PEXA_WIN32_TARGETS:-}
if [[ -z ${PEXA_WIN32_TARGETS:-} ]]; then
  echo "build-windows: the zip of the Windows folder, unpacked and run"
  "$ROOT/scripts/check_windows_zip.sh" "$BUILD_DIR"
fi
stop_wineserver
WINEPREFIX="$WINE_PREFIX" wineserver -w 2>/dev/null || true
[[ -n ${PEXA_WIN32_TARGETS:-} ]] && exit 0

echo "build-windows: export and import tables of the DLLs"
"$ROOT/scripts/check_windows_tables.sh" "$BUILD_DIR/bin"
echo "build-windows: tests left out under Windows, with their reasons"
sed 's/^/  /' "$BUILD_DIR/windows-left-out.txt"

if [[ $(id -u) -eq 0 ]] && unshare -m true 2>/dev/null; then
  unshare -m "$0" --run-tests-inside
else
  run_tests
fi

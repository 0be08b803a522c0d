#!/usr/bin/env bash
# Builds the whole project as 32-bit x86 (-m32, Debian's i386 Qt 6 and
# GoogleTest) into build-i386/ (or $PEXA_BUILD32_DIR) and runs every test
# there. Installs the i386 packages it needs first (as root); cheap when
# nothing is missing. The peer tools the tests call (ffprobe, mediainfo,
# gst-launch-1.0) are the native ones on PATH, as installed by setup.sh.
#
#   scripts/build32.sh                build, then test
#   scripts/build32.sh --build-only   build (the test command runs it beside
#                                     the other suites)
#   scripts/build32.sh --tests-only   test what is built
set -euo pipefail
MODE="${1:-}"
case "$MODE" in
  ""|--build-only|--tests-only) ;;
  *) echo "build32: unknown option $MODE" >&2; exit 2 ;;
esac
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${PEXA_BUILD32_DIR:-$ROOT/build-i386}"

PACKAGES=(build-essential cmake ninja-build g++-multilib
          qt6-base-dev:i386 libgtest-dev:i386 libgmock-dev:i386)

source "$ROOT/scripts/lib/common.sh"

build() {
  install_missing build32 "${PACKAGES[@]}"

  # The i386 Qt package finds moc and the other host tools in
  # /usr/lib/qt6/libexec, where the native qt6-base-dev-tools put them, so
  # AUTOMOC runs the native moc. Benchmarks need an i386 Google Benchmark
  # and stay off, as do the fuzzers (clang only).
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 \
    -DCMAKE_EXE_LINKER_FLAGS=-m32 -DCMAKE_SHARED_LINKER_FLAGS=-m32 -DCMAKE_MODULE_LINKER_FLAGS=-m32 \
    -DCMAKE_LIBRARY_ARCHITECTURE=i386-linux-gnu \
    -DCMAKE_PREFIX_PATH=/usr/lib/i386-linux-gnu/cmake \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DPEXA_BUILD_BENCH=OFF -DPEXA_FUZZ=OFF -DPEXA_RIG_CHECKS=OFF "-DPEXA_TEST_COMPILE_OPTIONS=$PEXA_CHEAP_TEST_OPTIONS" >/dev/null

  cmake --build "$BUILD_DIR" -- -k 0
  # A stray native flag set would still build and pass: make sure it did not.
  if ! readelf -h "$BUILD_DIR/bin/libNetSDK.so" | grep -q "Class: *ELF32"; then
    echo "build32: $BUILD_DIR/bin/libNetSDK.so is not a 32-bit library" >&2
    exit 1
  fi
}

run_tests() {
  PEXA_STRESS_SECONDS="${PEXA_STRESS_SECONDS:-20}" ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(pexa_test_jobs)"
  show_stress_counts "$BUILD_DIR" i386
}

[[ $MODE == --tests-only ]] || build
[[ $MODE == --build-only ]] || run_tests

#!/usr/bin/env bash
# Installs what the build and the tests need (Debian 12, as root) and
# configures and builds the project into build/. Cheap when nothing is missing.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${PEXA_BUILD_DIR:-$ROOT/build}"

PACKAGES=(build-essential cmake ninja-build pkg-config qt6-base-dev libgtest-dev libgmock-dev
          libbenchmark-dev ffmpeg mediainfo gstreamer1.0-tools gstreamer1.0-plugins-good
          locales binutils dpkg-dev file)

source "$ROOT/scripts/lib/common.sh"
install_missing setup "${PACKAGES[@]}"
run_setup_snippets "$ROOT"

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "-DPEXA_TEST_COMPILE_OPTIONS=$PEXA_CHEAP_TEST_OPTIONS" >/dev/null
cmake --build "$BUILD_DIR" -- -k 0

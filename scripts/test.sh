#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the native suite,
# the fuzz targets for a bounded time, the suite under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer, the 32-bit build, and
# last the Windows build with its suite under Wine.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${PEXA_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/setup.sh"
source "$ROOT/scripts/lib/common.sh"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(pexa_test_jobs)"
show_stress_counts "$BUILD_DIR" native
show_package_runs "$BUILD_DIR"
"$ROOT/scripts/fuzz.sh"
"$ROOT/scripts/sanitizers.sh"
"$ROOT/scripts/build32.sh"
"$ROOT/scripts/build-windows.sh"

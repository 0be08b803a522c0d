#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the native suite,
# the fuzz targets for a bounded time, the suite under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer, the 32-bit build
# (built meanwhile in the background), and last the Windows build with its
# suite under Wine.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${PEXA_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/setup.sh"
source "$ROOT/scripts/lib/common.sh"

# The 32-bit build needs nothing of the suites before it: it runs beside
# them at the lowest priority, on the CPU time their tests leave idle, and
# its output waits in a log until its tests run.
# A session of its own, so that a run ending early stops the whole build;
# a new session is a new scheduling group where the kernel groups them
# (autogroup), whose priority is lowered too.
I386_LOG="${PEXA_BUILD32_DIR:-$ROOT/build-i386}/background-build.log"
mkdir -p "$(dirname "$I386_LOG")"
setsid bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null; exec nice -n 19 "$0" --build-only' \
  "$ROOT/scripts/build32.sh" >"$I386_LOG" 2>&1 &
I386_BUILD=$!
trap 'kill -- -"$I386_BUILD" 2>/dev/null || true' EXIT

PEXA_STRESS_SECONDS="${PEXA_STRESS_SECONDS:-30}" ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(pexa_test_jobs)"
show_stress_counts "$BUILD_DIR" native
show_package_runs "$BUILD_DIR"
"$ROOT/scripts/fuzz.sh"
"$ROOT/scripts/sanitizers.sh"
status=0
wait "$I386_BUILD" || status=$?
trap - EXIT
cat "$I386_LOG"
((status == 0)) || { echo "test: the 32-bit build failed ($status)" >&2; exit "$status"; }
"$ROOT/scripts/build32.sh" --tests-only
"$ROOT/scripts/build-windows.sh"

#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo against the simulated
# devices of demo/devices.json.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${PEXA_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/setup.sh"
cd "$BUILD_DIR/bin"
NETSDK_DEVICE_FILE="$ROOT/demo/devices.json" ./pexa_demo "$ROOT/demo/devices.json"

#!/usr/bin/env bash
# Installs the ONVIF client peer (onvif-peer/package-lock.json) with npm ci
# into DIR (a folder of the build), from npm's cache when it can. When npm is
# missing or the install fails, leaves the reason in DIR/skip-reason.
#   npm-ci.sh DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
dir=$1
mkdir -p "$dir"
rm -f "$dir/skip-reason"
if ! command -v npm >/dev/null; then
  echo "npm is missing (scripts/setup.sh installs nodejs and npm)" >"$dir/skip-reason"
  echo "not installed: $(cat "$dir/skip-reason")"
  exit 0
fi
cp "$RIG_DIR/onvif-peer/package.json" "$RIG_DIR/onvif-peer/package-lock.json" "$dir/"
if ! out=$(cd "$dir" && timeout 300 npm ci --prefer-offline --no-audit --no-fund 2>&1); then
  echo "npm ci of the onvif package failed: $(tail -3 <<<"$out" | tr '\n' ' ')" >"$dir/skip-reason"
  echo "not installed: $(cat "$dir/skip-reason")"
  exit 0
fi
echo "installed: $(cd "$dir" && npm ls --depth=0 2>/dev/null | sed -n 2p)"

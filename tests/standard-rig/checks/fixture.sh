#!/usr/bin/env bash
# The CTest fixture of the peer checks: starts a rig in STATE_DIR (first
# stopping one that a killed earlier run left there), or stops it. When the
# rig cannot run on this machine it leaves the reason in STATE_DIR/skip-reason
# and succeeds, so that each check skips with that reason.
#   fixture.sh start|stop STATE_DIR [rig options]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
action=$1 state=$2
shift 2
mkdir -p "$state"
rm -f "$state/skip-reason"
case $action in
  start)
    "$RIG_DIR/rig.sh" stop "$state" 2>/dev/null
    missing=$(rig_missing)
    if [[ -n $missing ]]; then
      echo "$missing (scripts/setup.sh installs it)" >"$state/skip-reason"
      echo "rig not started: $missing"
      exit 0
    fi
    "$RIG_DIR/rig.sh" start "$state" "$@"
    ;;
  stop) "$RIG_DIR/rig.sh" stop "$state" ;;
  *) fail "usage: fixture.sh start|stop STATE_DIR [options]" ;;
esac

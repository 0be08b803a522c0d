#!/usr/bin/env bash
# The npm package onvif against the responder of the rig in STATE_DIR, with
# the package installed in NPM_DIR (npm-ci.sh). Each further argument is a
# set of responder switches (as POST /control/set takes them) for one more
# run, e.g. "digest_only=1".
#   onvif-peer.sh STATE_DIR NPM_DIR [SWITCHES...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
state=$1 npm_dir=$2
shift 2
[[ -e $npm_dir/skip-reason ]] && skip "$(cat "$npm_dir/skip-reason")"
[[ -d $npm_dir/node_modules/onvif ]] || fail "the onvif package is not installed in $npm_dir"
load_rig "$state"
export RIG_DEVICE_FILE RIG_DEVICE_INDEX RIG_ONVIF_PORT RIG_ONVIF_CONTROL RIG_RTSP_PORT RIG_USER RIG_PASSWORD

run() {  # run SWITCHES: one pass of the peer; HTTP Digest is expected once digest_only is on
  [[ $1 == *digest_only=1* ]] && export PEER_EXPECT_AUTH=digest
  echo "== responder: $("$PYTHON" "$RIG_DIR/rigctl.py" get "$RIG_ONVIF_CONTROL/state" | tr -d ' \n')"
  NODE_PATH="$npm_dir/node_modules" timeout 60 node "$RIG_DIR/onvif-peer/peer.js"
}
run ""
for switches in "$@"; do
  "$PYTHON" "$RIG_DIR/rigctl.py" post "$RIG_ONVIF_CONTROL/set?$switches" >/dev/null
  run "$switches"
done

#!/usr/bin/env bash
# Multicast WS-Discovery inside a private network namespace (netns-run.sh):
# a Probe to 239.255.255.250:3702 finds the rig's device service there.
#   discovery-netns.sh STATE_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
missing=$(rig_missing)
[[ -z $missing ]] || skip "$missing"
state=$1
status=0
"$RIG_DIR/netns-run.sh" --rig "$state" -- "$BASH" -c '
  source "$1/rig.env"
  found=$('"$PYTHON"' "$2/rigctl.py" probe 239.255.255.250 3702 10) || { echo "FAILED: no ProbeMatch by multicast" >&2; exit 1; }
  [[ $found == "$RIG_ONVIF_URL" ]] || { echo "FAILED: ProbeMatch names [$found], not $RIG_ONVIF_URL" >&2; exit 1; }
  echo "ok: multicast probe found $found"' _ "$state" "$RIG_DIR" || status=$?
[[ $status -eq $SKIP ]] && skip "no private network namespace can be made here (needs root and unshare)"
exit $status

#!/usr/bin/env bash
# Runs a command inside a private network namespace whose only interface is
# loopback, with multicast switched on there, so that WS-Discovery multicast
# can be tested without a packet leaving the namespace. With --rig, the test
# rig runs inside too (discovery by multicast on 239.255.255.250:3702) and
# is stopped when the command ends, whatever its result.
#
#   netns-run.sh [--rig STATE_DIR [rig options...]] -- COMMAND [ARGS...]
#
# The namespace ends with its last process; nothing is left to clean up.
# Exits with the command's status; 77 when no namespace can be made here
# (not root, or unshare refused).
set -euo pipefail
RIG_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [[ ${1:-} != --inside ]]; then
  if ! unshare --net true 2>/dev/null; then
    echo "netns-run.sh: cannot make a network namespace here (needs root and unshare)" >&2
    exit 77
  fi
  exec unshare --net -- "$BASH" "${BASH_SOURCE[0]}" --inside "$@"
fi
shift

state="" rig_args=()
if [[ ${1:-} == --rig ]]; then
  state=$2
  shift 2
  while (($#)) && [[ $1 != -- ]]; do rig_args+=("$1"); shift; done
fi
[[ ${1:-} == -- ]] || { echo "netns-run.sh: usage: netns-run.sh [--rig STATE_DIR [options]] -- COMMAND" >&2; exit 2; }
shift

ip link set lo up
ip link set lo multicast on
ip route add 224.0.0.0/4 dev lo

if [[ -n $state ]]; then
  trap '"$RIG_DIR/rig.sh" stop "$state" >/dev/null' EXIT
  trap 'exit 143' TERM INT
  "$RIG_DIR/rig.sh" start "$state" --discovery multicast ${rig_args[@]+"${rig_args[@]}"}
fi
"$@"

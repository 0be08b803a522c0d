#!/usr/bin/env bash
# Fails unless the standard devices' library exports exactly the simulator's
# NETSDK_ operations (and no NETCTL_ control interface), under the same soname.
#   check_exports.sh SIMULATED_LIBRARY STANDARD_LIBRARY
set -euo pipefail
exports() { nm -D --defined-only "$1" | awk '$2 ~ /[TtWw]/ {print $3}' | sort; }
operations=$(exports "$1" | grep '^NETSDK_')
standard=$(exports "$2")
if [[ $operations != "$standard" ]]; then
  echo "exports differ:"; diff <(echo "$operations") <(echo "$standard") || true
  exit 1
fi
soname() { readelf -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p'; }
[[ $(soname "$1") == "$(soname "$2")" ]] || { echo "sonames differ: $(soname "$1") $(soname "$2")"; exit 1; }
echo "$(wc -l <<<"$standard") exports, the simulator's operations; soname $(soname "$2")"

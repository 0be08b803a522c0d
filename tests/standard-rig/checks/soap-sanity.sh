#!/usr/bin/env bash
# The responder's answers to requests as clients send them (requests/), read
# without the rig's own code: curl sends them (its own HTTP Digest for the
# requests that need credentials) and xmllint's XPath reads the answers by
# namespace and local name.
#   soap-sanity.sh STATE_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
command -v curl >/dev/null || skip "curl is missing"
command -v xmllint >/dev/null || skip "xmllint is missing (package libxml2-utils)"
load_rig "$1"
requests="$RIG_DIR/requests"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

post() {  # post REQUEST_FILE [curl options]: the answer in $work/answer, prints the HTTP status
  local file=$1
  shift
  curl -s -m 20 -o "$work/answer" -D "$work/head" -w '%{http_code}' "$@" \
    -H 'Content-Type: application/soap+xml; charset=utf-8' --data-binary "@$requests/$file" "$RIG_ONVIF_URL"
}
xpath() {  # xpath EXPRESSION: its value in the last answer
  xmllint --xpath "$1" "$work/answer" 2>/dev/null
}
el() {  # el NAME...: an XPath of elements by local name, any namespace
  local path="" name
  for name in "$@"; do path+="/*[local-name()='$name']"; done
  echo "/$path"
}
expect() {  # expect WHAT GOT WANTED
  [[ $2 == "$3" ]] || fail "$1: got [$2], expected [$3]"
  echo "ok: $1 = $3"
}

expect "GetSystemDateAndTime status" "$(post onvif-npm-GetSystemDateAndTime.xml)" 200
expect "device year" "$(xpath "string($(el UTCDateTime Date Year))")" "$(date -u +%Y)"

expect "GetServices status" "$(post onvif-npm-GetServices.xml)" 200
expect "services" "$(xpath "count($(el Service))")" 6  # device, media, PTZ, imaging, device IO, events
expect "media service address" \
  "$(xpath "string($(el Service)[$(el Namespace | sed 's|^//||')='http://www.onvif.org/ver10/media/wsdl']/*[local-name()='XAddr'])")" \
  "http://127.0.0.1:$RIG_ONVIF_PORT/onvif/media_service"

expect "GetCapabilities (other prefixes) status" "$(post prefixed-GetCapabilities.xml)" 200
expect "capabilities: media address" "$(xpath "string($(el Capabilities Media XAddr))")" \
  "http://127.0.0.1:$RIG_ONVIF_PORT/onvif/media_service"

expect "replayed token: status" "$(post onvif-npm-GetDeviceInformation-stale.xml)" 400
expect "replayed token: fault subcode" "$(xpath "string($(el Fault Code Subcode Subcode Value))")" "wsu:MessageExpired"

expect "GetProfiles without credentials: status" "$(post onvif-npm-GetProfiles-no-token.xml)" 401
grep -qi '^WWW-Authenticate: Digest .*qop="auth"' "$work/head" || fail "401 without a Digest challenge"
expect "GetProfiles, wrong password: status" \
  "$(post onvif-npm-GetProfiles-no-token.xml --digest -u "$RIG_USER:not-the-password")" 401
expect "GetProfiles with curl's HTTP Digest: status" \
  "$(post onvif-npm-GetProfiles-no-token.xml --digest -u "$RIG_USER:$RIG_PASSWORD")" 200
expect "profiles" "$(xpath "count($(el Profiles))")" 4
expect "first profile" "$(xpath "string($(el Profiles)[1]/@token)")" prof0_main

expect "GetStreamUri with HTTP Digest: status" \
  "$(post prefixed-GetStreamUri.xml --digest -u "$RIG_USER:$RIG_PASSWORD")" 200
expect "stream address" "$(xpath "string($(el MediaUri Uri))")" "rtsp://127.0.0.1:$RIG_RTSP_PORT/ch0/main"

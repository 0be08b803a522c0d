#!/usr/bin/env bash
# Starts and stops the standard-device test rig: the test camera (RTSP) and
# the ONVIF responder (with WS-Discovery on UDP), on free ports of 127.0.0.1,
# as child processes that a later "stop" ends by their process ids.
#
#   rig.sh start STATE_DIR [options]   writes STATE_DIR/rig.env once both answer
#   rig.sh stop STATE_DIR              stops the processes of STATE_DIR/rig.env
#
# Options of start (README.md has the switches they set):
#   --device-file FILE      device file (default: devices.json beside this script)
#   --device-index N        the device of the file (default 0)
#   --camera-auth           digest authentication on the camera
#   --session-timeout S     RTSP session timeout of new sessions (default 60)
#   --camera-set K=V        any camera switch (stall, refuse, auth, session_timeout)
#   --camera-direct         no relay in front of the RTSP server (for benchmarks: less
#                           CPU; the stall and refuse switches are then refused)
#   --camera-shared         one pipeline per mount for all its clients, which join it
#                           live (for benchmarks with many streams)
#   --clock-skew S          the device clock runs S seconds ahead (3600: an hour)
#   --digest-only           HTTP Digest only, WS-Security tokens ignored
#   --ptz-refused[=MODE]    PTZ commands refused: all (default) or spaces
#   --other-prefixes        answers with other namespace prefixes and default namespaces
#   --extra-elements        answers with unknown elements added
#   --subscription-lifetime S  event subscriptions last S seconds unless renewed
#   --events-out-of-order   notifications whose UtcTime goes back and forth
#   --search-page N         search results N at a time (SearchState Searching until the last)
#   --no-search             no search, recording or replay service
#   --responder-set K=V     any responder switch
#   --discovery MODE        off, unicast (default; 127.0.0.1) or multicast (private namespace only)
#   --wait S                how long to wait for each process to answer (default 30)
#   --lifetime S            the processes end by themselves after S seconds (default
#                           14400; 0: never), should nobody stop them
set -euo pipefail
RIG_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
PYTHON=/usr/bin/python3

usage() { sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }

# is_ours PID SCRIPT: the process is alive and runs that script of the rig
# (a recycled process id is never signalled).
is_ours() {
  [[ $1 =~ ^[0-9]+$ ]] && [[ -r /proc/$1/cmdline ]] && tr '\0' ' ' <"/proc/$1/cmdline" | grep -qF "$RIG_DIR/$2"
}

stop_pid() {  # stop_pid PID SCRIPT: TERM, then KILL after 10 s
  local pid=$1 script=$2 i
  is_ours "$pid" "$script" || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 100; i++)); do
    is_ours "$pid" "$script" || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

# wait_ready PID FILE SECONDS: the process wrote its ready file (and lives).
wait_ready() {
  local pid=$1 file=$2 i
  for ((i = 0; i < $3 * 10; i++)); do
    [[ -s $file ]] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# lock_folder STATE: one start or stop at a time in a folder (the lock is
# held on descriptor 9 until this script ends; the rig's processes do not
# inherit it).
lock_folder() {
  exec 9>"$1/rig.lock"
  flock 9
}

# ready_or_fail WHAT PID STATE NAME: NAME.ready was written, else the log
# and exit (the start's trap stops what runs).
ready_or_fail() {
  wait_ready "$2" "$3/$4.ready" "$wait_s" && return 0
  echo "rig.sh: $1 did not start; its log:" >&2
  cat "$3/$4.log" >&2
  exit 1
}

ready_value() {  # ready_value STATE NAME KEY: one value of NAME.ready
  "$PYTHON" "$RIG_DIR/rigctl.py" ready "$1/$2.ready" "$3"
}

# answers_or_fail WHAT STATE NAME WAIT-COMMAND TARGET: the process answers
# (rigctl.py wait-rtsp/wait-http, bounded), else the log and exit.
answers_or_fail() {
  "$PYTHON" "$RIG_DIR/rigctl.py" "$4" "$5" "$wait_s" && return 0
  echo "rig.sh: $1 does not answer at $5; its log:" >&2
  cat "$2/$3.log" >&2
  exit 1
}

start() {
  local state=$1; shift
  local device_file="$RIG_DIR/devices.json" device_index=0 wait_s=30 discovery=unicast lifetime=14400
  local camera_args=() responder_args=()
  while (($#)); do
    case $1 in
      --device-file) device_file=$(realpath "$2"); shift ;;
      --device-index) device_index=$2; shift ;;
      --camera-auth) camera_args+=(--auth) ;;
      --session-timeout) camera_args+=(--session-timeout "$2"); shift ;;
      --camera-set) camera_args+=(--set "$2"); shift ;;
      --camera-direct) camera_args+=(--direct) ;;
      --camera-shared) camera_args+=(--shared) ;;
      --clock-skew) responder_args+=(--set "clock_skew=$2"); shift ;;
      --digest-only) responder_args+=(--set digest_only=1) ;;
      --ptz-refused) responder_args+=(--set ptz_refused=all) ;;
      --ptz-refused=*) responder_args+=(--set "ptz_refused=${1#*=}") ;;
      --other-prefixes) responder_args+=(--set other_prefixes=1) ;;
      --extra-elements) responder_args+=(--set extra_elements=1) ;;
      --subscription-lifetime) responder_args+=(--set "subscription_lifetime=$2"); shift ;;
      --events-out-of-order) responder_args+=(--set events_out_of_order=1) ;;
      --search-page) responder_args+=(--set "search_page=$2"); shift ;;
      --no-search) responder_args+=(--set no_search=1) ;;
      --responder-set) responder_args+=(--set "$2"); shift ;;
      --discovery) discovery=$2; shift ;;
      --wait) wait_s=$2; shift ;;
      --lifetime) lifetime=$2; shift ;;
      *) echo "rig.sh: unknown option $1" >&2; usage ;;
    esac
    shift
  done
  mkdir -p "$state"
  state=$(cd "$state" && pwd)
  lock_folder "$state"
  if [[ -e $state/rig.env ]]; then
    echo "rig.sh: $state/rig.env exists: the rig of that folder runs (rig.sh stop $state)" >&2
    exit 1
  fi
  rm -f "$state"/camera.ready "$state"/responder.ready
  local camera_pid="" responder_pid=""
  # On any failure below, what was started is stopped again.
  trap 'exit 143' TERM INT
  trap '[[ -n $responder_pid ]] && stop_pid "$responder_pid" responder.py; [[ -n $camera_pid ]] && stop_pid "$camera_pid" camera.py' EXIT

  "$PYTHON" "$RIG_DIR/camera.py" --device-file "$device_file" --device-index "$device_index" \
    --ready-file "$state/camera.ready" --lifetime "$lifetime" ${camera_args[@]+"${camera_args[@]}"} \
    </dev/null >"$state/camera.log" 2>&1 9>&- &
  camera_pid=$!
  ready_or_fail "the test camera" "$camera_pid" "$state" camera
  local rtsp_port camera_control
  rtsp_port=$(ready_value "$state" camera rtsp_port)
  camera_control=$(ready_value "$state" camera control_port)
  answers_or_fail "the test camera" "$state" camera wait-rtsp "$rtsp_port"

  "$PYTHON" "$RIG_DIR/responder.py" --device-file "$device_file" --device-index "$device_index" \
    --rtsp-port "$rtsp_port" --discovery "$discovery" --ready-file "$state/responder.ready" \
    --lifetime "$lifetime" \
    ${responder_args[@]+"${responder_args[@]}"} </dev/null >"$state/responder.log" 2>&1 9>&- &
  responder_pid=$!
  ready_or_fail "the ONVIF responder" "$responder_pid" "$state" responder
  local onvif_port discovery_port
  onvif_port=$(ready_value "$state" responder onvif_port)
  discovery_port=$(ready_value "$state" responder discovery_port)
  answers_or_fail "the ONVIF responder" "$state" responder wait-http "http://127.0.0.1:$onvif_port/control/state"

  local credentials user password
  credentials=$("$PYTHON" "$RIG_DIR/rigctl.py" credentials "$device_file" "$device_index")
  user=${credentials%%$'\n'*}
  password=${credentials#*$'\n'}
  (
    umask 077  # the file holds the test device's password
    {
      printf 'RIG_HOST=127.0.0.1\n'
      printf 'RIG_RTSP_PORT=%s\n' "$rtsp_port"
      printf 'RIG_ONVIF_PORT=%s\n' "$onvif_port"
      printf 'RIG_DISCOVERY_PORT=%s\n' "$discovery_port"
      printf 'RIG_CAMERA_PID=%s\n' "$camera_pid"
      printf 'RIG_RESPONDER_PID=%s\n' "$responder_pid"
      printf 'RIG_USER=%q\n' "$user"
      printf 'RIG_PASSWORD=%q\n' "$password"
      printf 'RIG_DEVICE_FILE=%q\n' "$device_file"
      printf 'RIG_DEVICE_INDEX=%s\n' "$device_index"
      printf 'RIG_ONVIF_URL=http://127.0.0.1:%s/onvif/device_service\n' "$onvif_port"
      printf 'RIG_RTSP_URL=rtsp://127.0.0.1:%s/ch0/main\n' "$rtsp_port"
      printf 'RIG_CAMERA_CONTROL=http://127.0.0.1:%s/control\n' "$camera_control"
      printf 'RIG_ONVIF_CONTROL=http://127.0.0.1:%s/control\n' "$onvif_port"
      printf 'RIG_STATE_DIR=%q\n' "$state"
    } >"$state/rig.env.part"
  )
  mv "$state/rig.env.part" "$state/rig.env"
  trap - EXIT
  echo "rig: camera rtsp://127.0.0.1:$rtsp_port/ch0/main, ONVIF http://127.0.0.1:$onvif_port/onvif/device_service"
}

stop() {
  local state=$1 env RIG_CAMERA_PID="" RIG_RESPONDER_PID=""
  env="$state/rig.env"
  [[ -e $env ]] || { echo "rig.sh: no rig runs in $state" >&2; return 0; }
  lock_folder "$state"
  RIG_CAMERA_PID=$(sed -n 's/^RIG_CAMERA_PID=//p' "$env")
  RIG_RESPONDER_PID=$(sed -n 's/^RIG_RESPONDER_PID=//p' "$env")
  stop_pid "$RIG_RESPONDER_PID" responder.py
  stop_pid "$RIG_CAMERA_PID" camera.py
  rm -f "$env"
}

(($# >= 2)) || usage
case $1 in
  start) start "${@:2}" ;;
  stop) stop "$2" ;;
  *) usage ;;
esac

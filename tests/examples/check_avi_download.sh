#!/usr/bin/env bash
# Runs an example client (the command after OUTPUT) against the example
# device file in the current directory and checks that OUTPUT became a
# complete AVI file: RIFF form AVI with an index, read to its end by ffprobe
# when it is installed.
#   check_avi_download.sh DEVICE_FILE OUTPUT COMMAND [ARGUMENTS...]
set -euo pipefail
device_file="$1" output="$2"
shift 2
rm -f "$output"
NETSDK_DEVICE_FILE="$device_file" "$@"
[[ -s $output ]] || { echo "no file $output" >&2; exit 1; }
[[ $(head -c 4 "$output") == RIFF && $(dd if="$output" bs=1 skip=8 count=4 status=none) == "AVI " ]] ||
  { echo "$output is not an AVI file" >&2; exit 1; }
grep -aq idx1 "$output" || { echo "$output has no index" >&2; exit 1; }
if command -v ffprobe >/dev/null; then
  frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$output")
  ((frames > 0)) || { echo "ffprobe reads no video frame from $output" >&2; exit 1; }
  echo "$output: $frames video frames"
fi
rm -f "$output"

#!/usr/bin/env bash
# A Windows client that ends its process during a download's progress
# callback (tests/frame/ExitDuringDownloadClient.c), in each of the three
# ways and several times each, must leave a complete AVI file: RIFF form AVI
# with an index, and ffprobe reads as many video frames as the header counts.
#   check_exit_during_download.sh WINDOWS_BUILD RUN_DIR CLIENT DEVICE_FILE
# Needs the build's wineserver running (scripts/build-windows.sh starts it).
set -euo pipefail
build="$1" run_dir="$2" client="$3" devices="$4"
windows_path() { echo "Z:${1//\//\\}"; }
out="$build/exit-during-download"
rm -rf "$out"
mkdir -p "$out"
cd "$run_dir"
status=0
for mode in return exit ExitProcess; do
  for run in 1 2 3; do
    file="$out/$mode-$run.avi"
    if ! NETSDK_DEVICE_FILE="$(windows_path "$devices")" "$build/wine-run" "$client" "$mode" "$(windows_path "$file")" \
         >"$out/$mode-$run.log" 2>&1; then
      echo "FAILED: $mode, run $run: the client did not get to its exit ($(cat "$out/$mode-$run.log"))"
      status=1
      continue
    fi
    problem=""
    if [[ $(head -c 4 "$file") != RIFF || $(dd if="$file" bs=1 skip=8 count=4 status=none) != "AVI " ]]; then
      problem="no AVI file"
    elif ! LC_ALL=C grep -aq idx1 "$file"; then
      problem="no index"
    elif command -v ffprobe >/dev/null; then
      IFS=, read -r header packets < <(ffprobe -v error -select_streams v:0 -count_packets \
        -show_entries stream=nb_frames,nb_read_packets -of csv=p=0 "$file") || true
      if [[ -z ${header:-} || ${header:-0} -le 1 || ${header:-0} != "${packets:-}" ]]; then
        problem="ffprobe: $header frames in the header, $packets read"
      fi
    fi
    if [[ -n $problem ]]; then
      echo "FAILED: $mode, run $run: $problem ($(stat -c %s "$file") bytes)"
      status=1
    else
      echo "$mode, run $run: complete, ${header:-?} video frames ($(stat -c %s "$file") bytes)"
    fi
  done
done
exit "$status"

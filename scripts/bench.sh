#!/usr/bin/env bash
# Builds the benchmarks in Release, runs every one of them and the
# comparisons with FFmpeg side by side, and prints the table of ratios.
#
#   scripts/bench.sh
#
# Environment (all optional):
#   PEXA_BENCH_BUILD_DIR    build directory                 (build-bench/)
#   PEXA_BENCH_CACHE        generated media, kept between runs
#                           (${XDG_CACHE_HOME:-~/.cache}/pexa-bench)
#   PEXA_BENCH_SCRATCH      where files are written          (/dev/shm, else the temp dir)
#   PEXA_BENCH_DISK         a directory on a disk, for the second FFmpeg comparison (/var/tmp)
#   PEXA_BENCH_HUGEPAGES    a directory on a tmpfs mounted with huge=always, for a third
#                           (none; e.g. mount -t tmpfs -o size=2G,huge=always tmpfs /mnt/huge)
#   PEXA_BENCH_REPETITIONS  repetitions of each Google Benchmark case (5; medians are reported)
#   PEXA_BENCH_RUNS         timed runs of each process of the comparisons (5; medians)
#   PEXA_BENCH_LIVE_RUNS    runs of each ten-second live-stream case, alternating (3; medians)
#   PEXA_BENCH_DOWNLOAD_RUNS runs of each count of concurrent downloads and copies (3; medians)
#
# Results (JSON reports, comparisons.txt, machine.txt, table.txt, table.md,
# the plots downloads.png and livestreams.png, the profile of 16 concurrent
# downloads) land in <build dir>/bench-results/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${PEXA_BENCH_BUILD_DIR:-$ROOT/build-bench}"
CACHE="${PEXA_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pexa-bench}"
REPETITIONS="${PEXA_BENCH_REPETITIONS:-5}"
RUNS="${PEXA_BENCH_RUNS:-5}"
LIVE_RUNS="${PEXA_BENCH_LIVE_RUNS:-3}"
DOWNLOAD_RUNS="${PEXA_BENCH_DOWNLOAD_RUNS:-3}"
RESULTS="$BUILD_DIR/bench-results"
BIN="$BUILD_DIR/bin"

say() { printf 'bench: %s\n' "$*" >&2; }

# ---- Packages -------------------------------------------------------------
PACKAGES=(build-essential cmake ninja-build qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev
          ffmpeg python3 gnuplot-nox linux-perf)
source "$ROOT/scripts/lib/common.sh"
install_missing bench "${PACKAGES[@]}"

# ---- Build ----------------------------------------------------------------
TARGETS=(bench_datapath bench_writers bench_allocations bench_alaw_expand bench_livestreams
         bench_recordsearch bench_cputime bench_make_stream bench_pipeline bench_alaw bench_streamreader
         bench_downloads streamreader bench_standard_live bench_standard_download netsdk_standard PexaAdapter)
say "building in $BUILD_DIR (Release)"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPEXA_BUILD_BENCH=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$BUILD_DIR" --target "${TARGETS[@]}" >/dev/null

# ---- Scratch directories --------------------------------------------------
scratch_base="${PEXA_BENCH_SCRATCH:-}"
if [[ -z $scratch_base ]]; then
  if [[ -d /dev/shm && -w /dev/shm ]]; then scratch_base=/dev/shm; else scratch_base="${TMPDIR:-/tmp}"; fi
fi
SCRATCH="$(mktemp -d "$scratch_base/pexa-bench.XXXXXX")"
DISK=""
disk_base="${PEXA_BENCH_DISK:-/var/tmp}"
if [[ -d $disk_base && -w $disk_base ]] &&
   [[ $(stat -f -c %T "$disk_base") != "$(stat -f -c %T "$SCRATCH")" ]]; then
  DISK="$(mktemp -d "$disk_base/pexa-bench.XXXXXX")"
fi
HUGE=""
if [[ -n ${PEXA_BENCH_HUGEPAGES:-} ]]; then
  HUGE="$(mktemp -d "$PEXA_BENCH_HUGEPAGES/pexa-bench.XXXXXX")"
fi
cleanup() { rm -rf "$SCRATCH" ${DISK:+"$DISK"} ${HUGE:+"$HUGE"}; }
trap cleanup EXIT

# ---- Media (made once, kept in the cache) --------------------------------
# 20 minutes of H.264 at 704x576, 25 fps, 2 Mbit/s (libx264, no B frames,
# parameter sets before every I frame, no SEI) and of A-law at 8 kHz, and the
# same content as one recording in our stream format.
mkdir -p "$CACHE"
VIDEO="$CACHE/video_704x576_2mbit_20min.h264"
AUDIO="$CACHE/audio_8000hz_20min.alaw"
STREAM="$CACHE/recording_20min.stream"
if [[ ! -s $VIDEO ]]; then
  say "making $VIDEO (once; about a minute)"
  ffmpeg -hide_banner -v error -y \
    -f lavfi -i "testsrc2=size=704x576:rate=25:duration=1200,noise=alls=10:allf=t" \
    -c:v libx264 -preset veryfast -profile:v baseline -bf 0 \
    -g 25 -keyint_min 25 -sc_threshold 0 -x264-params repeat-headers=1 \
    -b:v 2M -maxrate 2M -bufsize 2M -pix_fmt yuv420p -bsf:v filter_units=remove_types=6 \
    -f h264 "$VIDEO.part"
  mv "$VIDEO.part" "$VIDEO"
fi
if [[ ! -s $AUDIO ]]; then
  say "making $AUDIO (once)"
  ffmpeg -hide_banner -v error -y \
    -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=1200" \
    -f lavfi -i "anoisesrc=color=white:amplitude=0.25:sample_rate=8000:duration=1200" \
    -filter_complex "[0:a][1:a]amix=inputs=2:normalize=0" \
    -ac 1 -ar 8000 -c:a pcm_alaw -f alaw "$AUDIO.part"
  mv "$AUDIO.part" "$AUDIO"
fi
if [[ ! -s $STREAM || $STREAM -ot $VIDEO || $STREAM -ot $AUDIO || $STREAM -ot $BIN/bench_make_stream ]]; then
  say "making $STREAM"
  "$BIN/bench_make_stream" "$VIDEO" "$AUDIO" 704 576 "$STREAM.part" >/dev/null
  mv "$STREAM.part" "$STREAM"
fi

# ---- Machine --------------------------------------------------------------
rm -rf "$RESULTS"
mkdir -p "$RESULTS"
{
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "cpu: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs online"
  echo "memory: $(free -g | awk '/^Mem:/ {print $2 " GiB"}')"
  echo "kernel: $(uname -r); $(. /etc/os-release && echo "$PRETTY_NAME")"
  echo "compiler: $(c++ --version | head -1)"
  echo "ffmpeg: $(ffmpeg -hide_banner -version | head -1)"
  echo "scratch: $SCRATCH ($(stat -f -c %T "$SCRATCH"))${DISK:+; disk: $DISK ($(stat -f -c %T "$DISK"))}"
  [[ -n $HUGE ]] && echo "huge pages: $HUGE ($(findmnt -n -o FSTYPE,OPTIONS --target "$HUGE"))"
  echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
} >"$RESULTS/machine.txt"

# The AVI writer loads the parser module from SDK/LUMAR below the current
# directory, so everything runs in the build's bin directory.
cd "$BIN"
export PEXA_BENCH_SCRATCH="$SCRATCH"

# ---- Google Benchmark programs -------------------------------------------
gbench() {  # <report name> <program> [arguments...]
  local name=$1 program=$2
  shift 2
  say "running $program $*"
  "./$program" --benchmark_out="$RESULTS/$name.json" --benchmark_out_format=json "$@" >"$RESULTS/$name.txt" 2>&1
}
side_by_side=(--benchmark_repetitions="$REPETITIONS" --benchmark_enable_random_interleaving=true
              --benchmark_report_aggregates_only=true)
gbench datapath bench_datapath "${side_by_side[@]}"
gbench streamreader bench_streamreader "${side_by_side[@]}"
gbench writers bench_writers "${side_by_side[@]}"
gbench alaw bench_alaw_expand "${side_by_side[@]}"
gbench allocations bench_allocations
gbench recordsearch bench_recordsearch "${side_by_side[@]}"
# Each in its own process, so that each peak memory is its own; the two
# alternate, so that both meet the same load of the machine.
for ((run = 0; run < LIVE_RUNS; run++)); do
  for streams in 64 128 256; do
    gbench "live_adapter_$streams.$run" bench_livestreams --benchmark_filter="ThroughAdapter/$streams/"
    gbench "live_library_$streams.$run" bench_livestreams --benchmark_filter="LibraryOnly/$streams/"
  done
done

# ---- Whole processes: our pipeline and FFmpeg ----------------------------
COMPARISONS="$RESULTS/comparisons.txt"
: >"$COMPARISONS"
cpu_of() {  # <key> <command...>: appends key=<CPU seconds>
  local key=$1 report
  shift
  report="$(mktemp "$SCRATCH/cpu.XXXXXX")"
  "$BIN/bench_cputime" "$report" "$@" >/dev/null
  sed -n "s/.* cpu=\([0-9.]*\) .*/$key=\1/p" "$report" >>"$COMPARISONS"
  rm -f "$report"
}
# What a user would run on the same content as elementary streams.
FFMPEG_TO_AVI=(ffmpeg -hide_banner -v error -y -f h264 -framerate 25 -i "$VIDEO" -f alaw -ar 8000 -ac 1
               -i "$AUDIO" -c:v copy -c:a pcm_s16le)

places=("shm:$SCRATCH")
[[ -n $DISK ]] && places+=("disk:$DISK")
[[ -n $HUGE ]] && places+=("huge:$HUGE")
for place in "${places[@]}"; do
  key=${place%%:*} dir=${place#*:}
  say "timing stream -> AVI in $dir: ours, ffmpeg and a plain copy, $RUNS runs each"
  # One untimed run each, so that all start from a warm page cache.
  ./bench_pipeline "$STREAM" "$dir/ours.avi" >/dev/null
  "${FFMPEG_TO_AVI[@]}" "$dir/ffmpeg.avi"
  dd if="$STREAM" of="$dir/copy.bin" bs=1M status=none
  # The three take turns at going first.
  for ((run = 0; run < RUNS; run++)); do
    rm -f "$dir"/*.avi "$dir/copy.bin"
    for ((turn = 0; turn < 3; turn++)); do
      case $(((run + turn) % 3)) in
        0) cpu_of "pipeline_${key}_ours_cpu" ./bench_pipeline "$STREAM" "$dir/ours.avi" ;;
        1) cpu_of "pipeline_${key}_ffmpeg_cpu" "${FFMPEG_TO_AVI[@]}" "$dir/ffmpeg.avi" ;;
        2) cpu_of "pipeline_${key}_copy_cpu" dd if="$STREAM" of="$dir/copy.bin" bs=1M status=none ;;
      esac
    done
  done
  if [[ $key == shm ]]; then
    same=identical
    for map in 0:v 0:a; do
      a="$(ffmpeg -v error -i "$dir/ours.avi" -map "$map" -c copy -f md5 -)"
      b="$(ffmpeg -v error -i "$dir/ffmpeg.avi" -map "$map" -c copy -f md5 -)"
      [[ $a == "$b" ]] || same=different
    done
    echo "pipeline_identical_streams=$same" >>"$COMPARISONS"
  fi
  rm -f "$dir"/*.avi "$dir/copy.bin"
done

# ---- Concurrent downloads and copies --------------------------------------
# One simulated device whose recording is the first 7 minutes of the media
# (about 110 MB of stream); 1 to 16 downloads of it at once into AVI files
# and into plain files, and as many plain copies of the same stream at once.
DOWNLOADS="$SCRATCH/downloads"
mkdir -p "$DOWNLOADS"
DEVICE_FILE="$SCRATCH/downloads-device.json"
cat >"$DEVICE_FILE" <<JSON
{"devices": [{"address": "127.0.0.1", "port": 8000, "user": "bench", "password": "",
  "video": "$VIDEO", "audio": "$AUDIO",
  "channels": [{"recordings": [{"start": "2025-01-10 08:00:00", "end": "2025-01-10 08:07:00", "type": 1}]}]}]}
JSON
download_run() {  # <mode: avi|stream|copy> <count>
  local mode=$1 count=$2 line
  if [[ $mode == copy ]]; then
    line="$(./bench_downloads copy "$SCRATCH/download-source.stream" "$DOWNLOADS" "$count")"
  else
    line="$(./bench_downloads download "$DEVICE_FILE" "$DOWNLOADS" "$count" "$mode")"
  fi
  rm -f "$DOWNLOADS"/*
  for field in bytes cpu wall; do
    echo "download_${mode}_${count}_$field=$(sed -n "s/.* $field=\([0-9.]*\).*/\1/p" <<<"$line")" >>"$COMPARISONS"
  done
}
say "timing 1, 2, 4, 8, 16 concurrent downloads (AVI, plain) and copies, $DOWNLOAD_RUNS runs each"
# The plain download's file is the stream itself: the copies' source.
./bench_downloads download "$DEVICE_FILE" "$DOWNLOADS" 1 stream >/dev/null
mv "$DOWNLOADS/d0.stream" "$SCRATCH/download-source.stream"
for ((run = 0; run < DOWNLOAD_RUNS; run++)); do
  for count in 1 2 4 8 16; do
    modes=(avi stream copy)
    for ((turn = 0; turn < 3; turn++)); do download_run "${modes[$(((run + turn) % 3))]}" "$count"; done
  done
done
# Where the 16 AVI downloads spend their time: cpu-clock samples (the
# machine may offer no hardware counters), and the futex calls with their
# callers, which a lock that threads wait for would show. perf is switched on
# only for the downloads themselves (bench_downloads drives its control fifo).
if perf stat -e cpu-clock true >/dev/null 2>&1; then
  say "profiling 16 concurrent AVI downloads"
  mkfifo "$SCRATCH/perf.ctl" "$SCRATCH/perf.ack"
  export PEXA_BENCH_PERF_CONTROL="$SCRATCH/perf.ctl,$SCRATCH/perf.ack"
  profiled() {  # <perf data> <perf record options...>
    local data=$1
    shift
    perf record -q -D -1 --control="fifo:$PEXA_BENCH_PERF_CONTROL" "$@" -o "$data" \
      ./bench_downloads download "$DEVICE_FILE" "$DOWNLOADS" 16 avi >/dev/null 2>&1 || true
    rm -f "$DOWNLOADS"/*
  }
  profiled "$RESULTS/downloads16.perf.data" -e cpu-clock -F 2999 --call-graph dwarf,8192
  perf report -i "$RESULTS/downloads16.perf.data" --no-children --sort dso,symbol --stdio -g none 2>/dev/null |
    grep '%' | head -40 >"$RESULTS/downloads16_profile.txt" || true
  perf report -i "$RESULTS/downloads16.perf.data" --no-children --sort dso --stdio -g none 2>/dev/null |
    grep '%' >"$RESULTS/downloads16_dso.txt" || true
  profiled "$RESULTS/downloads16_futex.perf.data" -e syscalls:sys_enter_futex --call-graph dwarf,8192
  perf report -i "$RESULTS/downloads16_futex.perf.data" --no-children --sort symbol --stdio -G 2>/dev/null |
    grep -v '^$' | grep -v '^#' | head -80 >"$RESULTS/downloads16_futex_callers.txt" || true
  perf script -i "$RESULTS/downloads16_futex.perf.data" -F event 2>/dev/null | wc -l \
    >"$RESULTS/downloads16_futex_count.txt" || true
  unset PEXA_BENCH_PERF_CONTROL
fi
rm -f "$SCRATCH/download-source.stream"

# ---- A-law: our table against FFmpeg's pcm_alaw decoder ------------------
say "timing A-law expansion: ours and ffmpeg, $RUNS runs each"
LARGE=$((64 * 1024 * 1024)) SMALL=$((1024 * 1024))
./bench_alaw make "$SCRATCH/large.alaw" "$LARGE"
./bench_alaw make "$SCRATCH/small.alaw" "$SMALL"
echo "alaw_large_bytes=$LARGE" >>"$COMPARISONS"
echo "alaw_small_bytes=$SMALL" >>"$COMPARISONS"
for ((run = 0; run < RUNS; run++)); do
  for size in large small; do
    cpu_of "alaw_ours_${size}_cpu" ./bench_alaw expand "$SCRATCH/$size.alaw" "$SCRATCH/$size.ours.s16"
    cpu_of "alaw_ffmpeg_${size}_cpu" ffmpeg -hide_banner -v error -y -f alaw -ar 8000 -ac 1 \
      -i "$SCRATCH/$size.alaw" -f s16le "$SCRATCH/$size.ffmpeg.s16"
  done
done
for size in large small; do
  if cmp -s "$SCRATCH/$size.ours.s16" "$SCRATCH/$size.ffmpeg.s16"; then same=identical; else same=different; fi
  echo "alaw_identical=$same" >>"$COMPARISONS"
done
./bench_alaw expand "$AUDIO" "$SCRATCH/audio.ours.s16"
ffmpeg -hide_banner -v error -y -f alaw -ar 8000 -ac 1 -i "$AUDIO" -f s16le "$SCRATCH/audio.ffmpeg.s16"
if cmp -s "$SCRATCH/audio.ours.s16" "$SCRATCH/audio.ffmpeg.s16"; then same=identical; else same=different; fi
echo "alaw_identical=$same" >>"$COMPARISONS"

# ---- Standard camera live streams (test rig on 127.0.0.1) -----------------
"$ROOT/scripts/bench-standard.sh" "$BIN" "$RESULTS" >/dev/null
"$ROOT/scripts/bench-standard-download.sh" "$BIN" "$RESULTS" >/dev/null

# ---- Table ----------------------------------------------------------------
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$RESULTS/machine.txt"
python3 "$ROOT/bench/ratio_table.py" "$RESULTS" >"$RESULTS/table.txt"
python3 "$ROOT/bench/ratio_table.py" "$RESULTS" --markdown >"$RESULTS/table.md"
python3 "$ROOT/bench/ratio_table.py" "$RESULTS" --plots
cat "$RESULTS/machine.txt"
echo
cat "$RESULTS/table.txt"
echo
cat "$RESULTS/standard-live.txt"
echo
cat "$RESULTS/standard-download.txt"
echo
say "reports in $RESULTS"

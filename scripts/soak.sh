#!/usr/bin/env bash
# The long soak of docs/performance.md: builds soak_client (tests/soak/), runs
# it against its simulated recorder with the full load (8 live views restarted
# every 5-20 s, a third stopped inside the data callback; 4 downloads into AVI
# and plain files, each checked; a search every 2 s; 7.7 device messages a
# second; a log-out and log-in every minute; a shutdown and re-initialisation
# every 10 minutes), and draws its memory curve.
#
#   scripts/soak.sh                      Linux: one hour, CSV, log and PNG in build/soak/
#   scripts/soak.sh --windows            the Windows build (build-win32/) under Wine for
#                                        20 minutes; threads, descriptors and resident
#                                        memory sampled from outside the process
#   scripts/soak.sh --plot CSV PNG [CSV2 LABEL2]
#                                        draws a curve (and a second one beside it)
#
# Environment (all optional):
#   PEXA_SOAK_SECONDS  length of the run      (3600; --windows: 1200)
#   PEXA_SOAK_SAMPLE   seconds between rows   (10)
#   PEXA_SOAK_WARMUP   left out of the slope  (600; --windows: 300)
#   PEXA_SOAK_OUT      output directory       (build/soak)
#   PEXA_SOAK_NAME     file name stem         (linux / windows)
#   PEXA_SOAK_ARGS     more soak_client options (soak_client --help lists them)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${PEXA_SOAK_OUT:-$ROOT/build/soak}"
SAMPLE="${PEXA_SOAK_SAMPLE:-10}"
say() { printf 'soak: %s\n' "$*" >&2; }
source "$ROOT/scripts/lib/common.sh"

# plot <csv> <png> [<csv2> <label2>]: resident memory and the heap in use
# (MiB) over minutes, regular samples only; re-initialisations as impulses.
plot() {
  local csv="$1" png="$2" second="${3:-}" label="${4:-before}"
  install_missing soak gnuplot-nox
  local title
  title="$(basename "$csv" .csv)"
  {
    echo "set terminal pngcairo size 1000,520 font ',10'"
    echo "set output '$png'"
    echo "set datafile separator ','"
    echo "set xlabel 'minutes'"
    echo "set ylabel 'MiB'"
    echo "set key left top"
    echo "set grid"
    echo "set yrange [0:*]"
    printf "plot '%s' using (\$1/60):(stringcolumn(2) eq 'sample' ? \$3/1024 : NaN) with lines lw 2 title 'resident, %s'" "$csv" "$title"
    printf ", '%s' using (\$1/60):(stringcolumn(2) eq 'sample' && \$4 >= 0 ? \$4/1024 : NaN) with lines title 'heap in use, %s'" "$csv" "$title"
    printf ", '%s' using (\$1/60):(stringcolumn(2) eq 'after-uninit' ? \$3/1024 : NaN) with impulses lc rgb 'gray' title 're-initialisation'" "$csv"
    if [[ -n $second ]]; then
      printf ", '%s' using (\$1/60):(stringcolumn(2) eq 'sample' ? \$3/1024 : NaN) with lines lw 2 dt 2 title 'resident, %s'" "$second" "$label"
    fi
    echo
  } | gnuplot
  say "drew $png"
}

if [[ ${1:-} == --plot ]]; then
  shift
  plot "$@"
  exit 0
fi

mkdir -p "$OUT"
if [[ ${1:-} == --windows ]]; then
  SECONDS_TOTAL="${PEXA_SOAK_SECONDS:-1200}"
  WARMUP="${PEXA_SOAK_WARMUP:-300}"
  NAME="${PEXA_SOAK_NAME:-windows}"
  BUILD="${PEXA_WIN32_BUILD_DIR:-$ROOT/build-win32}"
  [[ -x $BUILD/wine-run && -e $BUILD/bin/soak_client.exe ]] ||
    PEXA_WIN32_TARGETS="soak_client" "$ROOT/scripts/build-windows.sh"
  PREFIX_DIR="$BUILD/wine-prefix"
  WORK="$OUT/$NAME-work"
  mkdir -p "$WORK"
  say "running the Windows soak for $SECONDS_TOTAL s under Wine"
  # Windows paths for the program (drive Z: is the host's root).
  win() { echo "Z:${1//\//\\}"; }
  (cd "$BUILD/bin" && exec "$BUILD/wine-run" ./soak_client.exe --seconds="$SECONDS_TOTAL" --sample="$SAMPLE" \
     --warmup="$WARMUP" --csv="$(win "$OUT/$NAME.csv")" --work="$(win "$WORK")" ${PEXA_SOAK_ARGS:-}) \
     >"$OUT/$NAME.log" 2>&1 &
  runner=$!
  # The program runs in a Wine process of its own; its files are also held
  # by the wineserver of the prefix, counted beside it.
  pid=""
  for _ in $(seq 1 300); do
    pid="$(pgrep -n -f 'soak_client\.exe' -P "$runner" 2>/dev/null || true)"
    [[ -z $pid ]] && pid="$(pgrep -n -f '^.*soak_client\.exe --seconds' || true)"
    [[ -n $pid ]] && break
    sleep 0.2
  done
  [[ -n $pid ]] || { say "the Windows program did not start"; wait "$runner"; exit 1; }
  # The prefix's wineserver works in a directory named by the prefix's
  # device and inode numbers.
  server=""
  server_dir="server-$(printf '%x-%x' "$(stat -c %d "$PREFIX_DIR")" "$(stat -c %i "$PREFIX_DIR")")"
  for p in $(pgrep '^wineserver' || true); do
    [[ $(readlink "/proc/$p/cwd" 2>/dev/null) == */"$server_dir" ]] && server="$p"
  done
  echo "seconds,rss_kib,threads,descriptors,wineserver_descriptors" >"$OUT/$NAME-outside.csv"
  start=$(date +%s)
  while kill -0 "$pid" 2>/dev/null; do
    rss="$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo -1)"
    threads="$(ls "/proc/$pid/task" 2>/dev/null | wc -l)"
    fds="$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)"
    sfds=-1
    [[ -n $server ]] && sfds="$(ls "/proc/$server/fd" 2>/dev/null | wc -l)"
    echo "$(( $(date +%s) - start )),$rss,$threads,$fds,$sfds" >>"$OUT/$NAME-outside.csv"
    sleep "$SAMPLE"
  done
  status=0
  wait "$runner" || status=$?
  grep '^soak:' "$OUT/$NAME.log" | tail -3 >&2 || true
  say "outside counts: first $(sed -n 2p "$OUT/$NAME-outside.csv"), last $(tail -1 "$OUT/$NAME-outside.csv")"
  exit "$status"
fi

SECONDS_TOTAL="${PEXA_SOAK_SECONDS:-3600}"
WARMUP="${PEXA_SOAK_WARMUP:-600}"
NAME="${PEXA_SOAK_NAME:-linux}"
BUILD="${PEXA_BUILD_DIR:-$ROOT/build}"
install_missing soak build-essential cmake ninja-build qt6-base-dev
[[ -e $BUILD/CMakeCache.txt ]] ||
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$BUILD" --target soak_client streamreader >/dev/null
say "running for $SECONDS_TOTAL s; samples in $OUT/$NAME.csv"
status=0
(cd "$BUILD/bin" && ./soak_client --seconds="$SECONDS_TOTAL" --sample="$SAMPLE" --warmup="$WARMUP" \
   --csv="$OUT/$NAME.csv" --work="$OUT/$NAME-work" ${PEXA_SOAK_ARGS:-}) >"$OUT/$NAME.log" 2>&1 || status=$?
grep '^soak:' "$OUT/$NAME.log" | tail -3 >&2 || true
plot "$OUT/$NAME.csv" "$OUT/$NAME.png"
exit "$status"

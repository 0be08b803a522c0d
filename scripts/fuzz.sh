#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz (the whole
# tree instrumented with AddressSanitizer, UndefinedBehaviorSanitizer and
# coverage), replays every committed input once, then fuzzes each target for
# a bounded time. Prints each target's execution count; fails on any crash,
# leak, time-out or sanitizer report (the input is kept under
# build-fuzz/fuzz-artifacts/<target>/).
#
#   scripts/fuzz.sh                          12 s per target, fixed seed
#   FUZZ_SECONDS=600 FUZZ_SEED=0 scripts/fuzz.sh
#                                            a longer run from a random seed
#   FUZZ_TARGETS="fuzz_stream_parser" ...    some targets only
#
# The seed is fixed unless FUZZ_SEED says otherwise (0: libFuzzer picks one),
# so that the test command's short run explores the same inputs each time;
# hunting for new findings is the longer runs' job.
#
# New inputs that widen coverage collect in build-fuzz/fuzz-corpus/<target>/,
# so later runs start from them.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$ROOT/build-fuzz"
FUZZ_SECONDS="${FUZZ_SECONDS:-12}"
FUZZ_SEED="${FUZZ_SEED:-1}"
ALL_TARGETS="fuzz_stream_parser fuzz_session_writers fuzz_record_search fuzz_text_conversions fuzz_device_messages"
ALL_TARGETS+=" fuzz_standard_http fuzz_standard_soap fuzz_standard_rtsp fuzz_standard_rtp fuzz_standard_discovery"
ALL_TARGETS+=" fuzz_standard_recordings fuzz_standard_events fuzz_standard_replay"
read -r -a TARGETS <<<"${FUZZ_TARGETS:-$ALL_TARGETS}"

source "$ROOT/scripts/lib/common.sh"
install_missing fuzz clang libclang-rt-14-dev
run_setup_snippets "$ROOT"

# The shared libraries link with --no-undefined, so every module uses the
# shared ASan runtime; the fuzzers get it preloaded because libFuzzer's C++
# library would otherwise come before it in the load order.
ASAN_RUNTIME="$(clang++ -print-file-name=libclang_rt.asan-x86_64.so)"
FLAGS="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"
LINK_FLAGS="-shared-libasan -Wl,-rpath,$(dirname "$ASAN_RUNTIME")"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPEXA_FUZZ=ON -DPEXA_BUILD_TESTS=OFF \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  "-DCMAKE_C_FLAGS=$FLAGS" "-DCMAKE_CXX_FLAGS=$FLAGS" \
  "-DCMAKE_EXE_LINKER_FLAGS=$LINK_FLAGS" "-DCMAKE_SHARED_LINKER_FLAGS=$LINK_FLAGS" >/dev/null
cmake --build "$BUILD_DIR" --target fuzzers

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

echo "fuzz: replaying the committed inputs"
ctest --test-dir "$BUILD_DIR/fuzz" --output-on-failure

SANITIZER_REPORT='ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|fuzz invariant broken'
RESULTS="$BUILD_DIR/fuzz-results"
rm -rf "$RESULTS"
mkdir -p "$RESULTS"

# One target for FUZZ_SECONDS; its summary line goes to $RESULTS/<target>,
# prefixed FAILED when it found something.
fuzz_target() {
  local target="$1" status=0 runs
  local corpus="$BUILD_DIR/fuzz-corpus/$target" artifacts="$BUILD_DIR/fuzz-artifacts/$target"
  local log="$BUILD_DIR/fuzz-logs/$target.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  # The run directory: the AVI writer loads SDK/LUMAR from there.
  (cd "$BUILD_DIR/bin" && LD_PRELOAD="$ASAN_RUNTIME" "./$target" -max_total_time="$FUZZ_SECONDS" -seed="$FUZZ_SEED" -timeout=30 \
     -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$ROOT/fuzz/corpus/$target") \
    >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if ((status != 0)) || grep -Eq "$SANITIZER_REPORT" "$log"; then
    grep -E -A30 "$SANITIZER_REPORT" "$log" | head -60 >&2 || tail -40 "$log" >&2
    printf 'FAILED %-24s FAILED (exit %s); log %s; inputs in %s\n' "$target" "$status" "$log" "$artifacts" >"$RESULTS/$target"
  else
    printf '%-24s %10s executions\n' "$target" "${runs:-?}" >"$RESULTS/$target"
  fi
}

# As many targets at once as there are cores (each fuzzer uses one).
running=0
for target in "${TARGETS[@]}"; do
  echo "fuzz: $target for $FUZZ_SECONDS s, seed $FUZZ_SEED"
  fuzz_target "$target" &
  if ((++running >= $(nproc))); then
    wait -n || true
    ((running--))
  fi
done
wait

failed=()
summary=()
for target in "${TARGETS[@]}"; do
  line=$(cat "$RESULTS/$target" 2>/dev/null || echo "FAILED $target FAILED (no result)")
  if [[ $line == FAILED\ * ]]; then
    failed+=("$target")
    line=${line#FAILED }
  fi
  summary+=("$line")
done

printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: no findings"

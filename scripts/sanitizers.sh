#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan) and with ThreadSanitizer (build-tsan), runs every test in each,
# and fails on the first sanitizer report (or failing test).
#
#   scripts/sanitizers.sh            both, ASan+UBSan first
#   scripts/sanitizers.sh tsan       only the ThreadSanitizer build
#   JOBS=2 scripts/sanitizers.sh     fewer parallel compiles and tests
#
# Needs the packages of scripts/setup.sh (run it once); runs the setup.d
# snippets itself (the GBK locale of the text tests).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(($(nproc) + 2))}"  # as ninja would: compiles waiting on the disk leave no core idle
KINDS=("$@")
((${#KINDS[@]})) || KINDS=(asan tsan)

# Flags shared by both builds: reports stop the process, frames stay readable.
COMMON_FLAGS="-fno-omit-frame-pointer -fno-sanitize-recover=all"
# -O1 as the sanitizers recommend: a third of -O2's compile time with them.
SANITIZER_OPTIMIZATION="-O1 -g -DNDEBUG"

configure_and_build() {  # <build dir> <compile flags>
  local dir="$1" flags="$2"
  echo "sanitizers: building $dir"
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$SANITIZER_OPTIMIZATION" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$SANITIZER_OPTIMIZATION" \
    -DPEXA_BUILD_BENCH=OFF -DPEXA_RIG_CHECKS=OFF "-DPEXA_TEST_COMPILE_OPTIONS=$PEXA_CHEAP_TEST_OPTIONS" \
    "-DCMAKE_EXE_LINKER_FLAGS=$flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

# Numbers of the tests whose program is a test_<area>_allocations program:
# such a program replaces the global operator new to count allocations (that
# is why it is a program of its own), which AddressSanitizer's own operator
# new and its new/delete pairing checks cannot share a process with.
allocation_counting_tests() {  # <build dir>
  ctest --test-dir "$1" -N -V | awk '
    / Test command: / { program = $4; sub(/^.*\//, "", program); number = $1 + 0
                        if (program ~ /_allocations$/) print number }'
}

# Every test but those given by number.
tests_except() {  # <build dir> <numbers...>
  local dir="$1"
  shift
  local skip=" $* " kept=()
  for n in $(ctest --test-dir "$dir" -N | sed -n 's/^ *Test *#\([0-9]*\):.*/\1/p'); do
    [[ $skip == *" $n "* ]] || kept+=("$n")
  done
  local IFS=,
  echo "0,0,0,${kept[*]}"
}

# Stops the test rigs of a run that ended at its first failure: their
# fixtures' stop tests did not run.
stop_leftover_rigs() {  # <build dir>
  local env
  while IFS= read -r env; do
    "$ROOT/tests/standard-rig/rig.sh" stop "$(dirname "$env")" >/dev/null 2>&1 || true
  done < <(find "$1" -name rig.env 2>/dev/null)
}

run_tests() {  # <build dir> [ctest options...]
  local dir="$1" started=$SECONDS status=0
  shift
  echo "sanitizers: testing $dir"
  ctest --test-dir "$dir" --output-on-failure --stop-on-failure -j "$(pexa_test_jobs)" "$@" || status=$?
  if ((status != 0)); then
    stop_leftover_rigs "$dir"
    return "$status"
  fi
  show_stress_counts "$dir" "$(basename "$dir")"
  echo "sanitizers: $dir passed in $((SECONDS - started)) s"
}

source "$ROOT/scripts/lib/common.sh"
run_setup_snippets "$ROOT"
# The stress run against the simulated devices is shorter here than natively.
export PEXA_STRESS_SECONDS="${PEXA_STRESS_SECONDS:-20}"

for kind in "${KINDS[@]}"; do
  case "$kind" in
    asan)
      # Initial-exec TLS for our libraries: pexa and the tests unload the
      # adapter (dlclose) before the process ends, and this LeakSanitizer then
      # still follows the dynamic TLS blocks of the unloaded modules that a
      # thread had reached through __tls_get_addr, and crashes ("Tracer caught
      # signal 11") in its end-of-process check.
      configure_and_build "$ROOT/build-asan" "-fsanitize=address,undefined -ftls-model=initial-exec $COMMON_FLAGS"
      skipped=$(allocation_counting_tests "$ROOT/build-asan")
      if [[ -n $skipped ]]; then
        echo "sanitizers: not under ASan (they count allocations):"
        ctest --test-dir "$ROOT/build-asan" -N -I "0,0,0,$(echo $skipped | tr ' ' ,)" | sed -n 's/^ *Test *#[0-9]*: /  /p'
      fi
      # Full unwinding on malloc: leak stacks then reach through Qt's frames,
      # which the suppressions name. The client's tests preload a small test
      # hook into pexa, ahead of the ASan runtime: the link-order check is off.
      ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1:fast_unwind_on_malloc=0:verify_asan_link_order=0" \
      LSAN_OPTIONS="suppressions=$ROOT/scripts/sanitizers/lsan.supp:print_suppressions=0" \
      UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        run_tests "$ROOT/build-asan" ${skipped:+-I "$(tests_except "$ROOT/build-asan" $skipped)"}
      ;;
    tsan)
      configure_and_build "$ROOT/build-tsan" "-fsanitize=thread $COMMON_FLAGS"
      TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/scripts/sanitizers/tsan.supp:print_suppressions=0" \
        run_tests "$ROOT/build-tsan"
      ;;
    *)
      echo "usage: $0 [asan|tsan]..." >&2
      exit 2
      ;;
  esac
done
echo "sanitizers: no reports"

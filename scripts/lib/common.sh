# Shell functions shared by the scripts; source it, do not run it.

# Compile options of the test programs in every build the test command makes:
# test code at -O1 with line tables compiles in half the time of -O2 -g.
PEXA_CHEAP_TEST_OPTIONS="${PEXA_CHEAP_TEST_OPTIONS:--O1;-g1}"

# How many tests CTest runs at once: the tests wait far more than they compute
# (on 2 cores a suite keeps them about a third busy), so two more than the
# cores. PEXA_TEST_JOBS sets another number.
pexa_test_jobs() { echo "${PEXA_TEST_JOBS:-$(($(nproc) + 2))}"; }

# install_missing <who> <package...>
# Installs, as root and non-interactively, those of the Debian packages that
# are not installed yet (a package named pkg:arch adds the foreign
# architecture first). Cheap when nothing is missing; fails with a message
# naming the packages when something is missing and this is not root.
install_missing() {
  local who="$1" p arch
  shift
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "$who: missing packages (${missing[*]}); run as root to install them" >&2
    return 1
  fi
  echo "$who: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  for p in "${missing[@]}"; do
    [[ $p == *:* ]] || continue
    arch="${p##*:}"
    dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
  done
  # Another of our scripts may be installing at the same time: take turns
  # (apt-get would fail on the other's lock instead of waiting).
  (
    flock 9
    apt-get -o DPkg::Lock::Timeout=900 update -qq
    apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  ) 9>/var/lock/pexa-install.lock
}

# run_setup_snippets <root>: the further install steps of single areas
# (scripts/setup.d/*.sh: the GBK locale, ...).
run_setup_snippets() {
  local snippet
  for snippet in "$1"/scripts/setup.d/*.sh; do
    [[ -e $snippet ]] && bash "$snippet"
  done
  return 0
}

# show_stress_counts <build dir> <label>: what the stress tests of the last
# ctest run in that build did (their "stress:" lines), so that a passing run
# shows its counts too.
# show_package_runs <build dir>: what the checks of the installed tree and
# the Debian package ran from them (their "install:" and "package:" lines).
show_package_runs() {
  local log="$1/Testing/Temporary/LastTest.log"
  [[ -e $log ]] || return 0
  grep -h '^\(install\|package\): ' "$log" || true
}

show_stress_counts() {
  local log="$1/Testing/Temporary/LastTest.log"
  [[ -e $log ]] || return 0
  grep -h '^stress: ' "$log" | sed "s/^/$2 /" || true
}

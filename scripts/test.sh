#!/usr/bin/env bash
# Sets up everything, builds, starts the test services (a headless desktop with X, D-Bus,
# AT-SPI, a Secret Service and PulseAudio) and runs every test. Extra arguments go to ctest.
# How long it takes where CI may run, from a fresh clone on two cores:
#   time taskset -c 0,1 scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# A second test desktop runs desktop tests side by side: those that mostly wait (on what they
# look at, on the program's timers) share the cores well, even two of them. The others run with no
# desktop test beside them whatever the cores (tavro_desktop_tests_side_by_side). A third is kept
# for the tests that hold the program still for minutes, which run beside all but a few
# (tavro_desktop_tests_beside_the_rest).
desktops=3
scripts/setup-deps.sh
# The program, the first held test and two long desktop tests first: those start as soon as they
# are built, and the other desktop tests, then the rest, are built beside them at the lowest priority
# (the tests build_the_desktop_tests and build_the_rest, which the other tests wait for), as the held
# test mostly waits on a program held still (tests/CMakeLists.txt).
logic_slots=$(($(nproc) > 1 ? $(nproc) - 1 : 1))
TAVRO_TEST_DESKTOPS=$desktops TAVRO_LOGIC_TEST_SLOTS=$logic_slots TAVRO_BUILD_TARGETS=tavro_first_test_programs \
  scripts/build.sh
export TAVRO_BUILD_BESIDE_TESTS=1

# The services and the tests keep to homes of their own: the caller's keyring folder is checked
# to be exactly as it was once they have stopped.
keyrings="${XDG_DATA_HOME:-$HOME/.local/share}/keyrings"
keyring_state() { { find "$keyrings" -printf '%P %y %s %T@\n' 2>/dev/null || true; } | sort; }
keyrings_before=$(keyring_state)
finish() {
  local status=$?
  tavro_stop_services
  if [ "$(keyring_state)" != "$keyrings_before" ]; then
    echo "test.sh: the caller's keyring folder $keyrings changed during the run" >&2
    status=1
  fi
  exit "$status"
}

source scripts/services.sh
trap finish EXIT
tavro_start_services "$desktops"

# One test more than the cores: the third desktop's tests take no processor while they hold the
# program still, and without a place of their own they would take one from the rest. The logic
# tests keep to one core fewer than the machine has (TAVRO_LOGIC_TEST_SLOTS, tests/CMakeLists.txt).
ctest --test-dir build --output-on-failure -j "$(($(nproc) + 1))" "$@"

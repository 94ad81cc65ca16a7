#!/usr/bin/env bash
# Sets up everything, builds, starts the test services (a headless desktop with X, D-Bus,
# AT-SPI, a Secret Service and PulseAudio) and runs every test. Extra arguments go to ctest.
# How long it takes where CI may run, from a fresh clone on two cores:
#   time taskset -c 0,1 scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# A second test desktop runs desktop tests side by side; with fewer than four cores the two
# would only slow each other down past what the tests' own waits allow.
desktops=$(($(nproc) >= 4 ? 2 : 1))
scripts/setup-deps.sh
TAVRO_TEST_DESKTOPS=$desktops scripts/build.sh

source scripts/services.sh
trap tavro_stop_services EXIT
tavro_start_services "$desktops"

ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"

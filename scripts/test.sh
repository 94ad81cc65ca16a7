#!/usr/bin/env bash
# Sets up everything, builds, starts the test services (a headless desktop with X, D-Bus,
# AT-SPI, a Secret Service and PulseAudio) and runs every test. Extra arguments go to ctest.
# How long it takes where CI may run, from a fresh clone on two cores:
#   time taskset -c 0,1 scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh

source scripts/services.sh
trap tavro_stop_services EXIT
tavro_start_services 2 # as many as cmake/TavroTest.cmake spreads the desktop tests over

ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"

#!/usr/bin/env bash
# Sets up everything Tavro needs, builds the program alone (no tests, no benchmarks: those are
# scripts/test.sh's) in build-run/ and launches it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh build-run -DTAVRO_BUILD_TESTS=OFF -DTAVRO_BUILD_BENCHMARKS=OFF
exec build-run/src/tavro "$@"

#!/usr/bin/env bash
# Installs what building and running Tavro need (the test desktop's packages are test.sh's),
# builds the program alone (no tests, no benchmarks) in build-run/ and launches it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh run
scripts/build.sh build-run -DTAVRO_BUILD_TESTS=OFF -DTAVRO_BUILD_BENCHMARKS=OFF
exec build-run/src/tavro "$@"

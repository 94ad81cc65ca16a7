#!/usr/bin/env bash
# Builds Tavro and prints the figures of every benchmark (or of those named as arguments).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh
# Some benchmarks drive the desktop (an X display): give them the services the tests use.
source scripts/services.sh
trap tavro_stop_services EXIT
tavro_start_services
if [ $# -eq 0 ]; then set -- build/bench/bench_*; else set -- "${@/#/build/bench/}"; fi
for bench in "$@"; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench"
done

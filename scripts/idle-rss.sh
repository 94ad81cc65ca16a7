#!/usr/bin/env bash
# Prints the resident memory of the real program at rest, once it has settled: after launch with
# the speech recogniser ready, and after a run of dictations (a three-second recording played into
# the test desktop's microphone while the shortcut is held, the text written into another
# program's field) followed by a word added on the Dictionary tab. Runs
# tests/App/tst_IdleMemory_desktop on a test desktop of its own.
# Usage: scripts/idle-rss.sh [build-dir] [dictations, 100 unless given]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
dictations=${2:-100}
test="$build/tests/tst_IdleMemory_desktop"
if [ ! -x "$build/src/tavro" ] || [ ! -x "$test" ]; then
  echo "Build the tavro and tst_IdleMemory_desktop targets first." >&2
  exit 1
fi

source scripts/services.sh
tavro_start_services >/dev/null
log=$(mktemp "${TMPDIR:-/tmp}/tavro-idle-rss.XXXXXX")
trap 'rm -f "$log"; tavro_stop_services' EXIT
# A hundred dictations outlast the test library's five minutes for one test function.
if ! QTEST_FUNCTION_TIMEOUT=3600000 TAVRO_IDLE_DICTATIONS=$dictations "$test" >"$log" 2>&1; then
  grep -E '^(FAIL|   )' "$log" >&2 || tail -n 40 "$log" >&2
  exit 1
fi
grep '^Resident memory' "$log"

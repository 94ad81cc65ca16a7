#!/usr/bin/env bash
# The hand-overs between threads that src/Foundation/ThreadSanitizerHandOvers.cpp tells
# ThreadSanitizer about are those Qt makes, no fewer and no more: each probe of
# tests/hand_over_probes.cpp runs in a process of its own, with the sanitizer's options of the run
# (TSAN_OPTIONS, as scripts/sanitizers.sh sets them) and its reports in a folder of its own, and
# the sanitizer must report a race on our code where Qt orders nothing, and none where it orders
# the write before the read.
# Usage: hand_over_probes.sh <the program tavro_hand_over_probes of a ThreadSanitizer build>
set -euo pipefail
program=$1
top="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d "${TMPDIR:-/tmp}/hand-over-probes.XXXXXX")
trap 'rm -rf "$work"' EXIT

probes=$("$program" --list)
if [ -z "$probes" ]; then
  echo "$program lists no probe" >&2
  exit 1
fi
status=0
while read -r probe expected; do
  mkdir "$work/$probe"
  # Later options take the place of earlier ones: the reports go to the probe's folder.
  if ! TSAN_OPTIONS="${TSAN_OPTIONS:-ignore_noninstrumented_modules=1}:log_path=$work/$probe/report:exitcode=0" \
    "$program" "$probe"; then
    echo "the probe $probe did not run to its end" >&2
    status=1
    continue
  fi
  own=0
  "$top/scripts/sanitizers/own-reports.py" "$work/$probe" "$work/$probe-aside.txt" >"$work/$probe-own.txt" 2>/dev/null ||
    own=$?
  case "$expected:$own" in
    silent:0) ;;
    silent:*)
      echo "a report where Qt orders the hand-over ($probe): the sanitizer is not told of it" >&2
      cat "$work/$probe-own.txt" >&2
      status=1
      ;;
    race:1)
      if ! grep -q 'WARNING: ThreadSanitizer: data race' "$work/$probe-own.txt"; then
        echo "the report of $probe names no data race:" >&2
        cat "$work/$probe-own.txt" >&2
        status=1
      fi
      ;;
    race:*)
      echo "no report of the race Qt leaves unordered ($probe): a hand-over told to the sanitizer hides it" >&2
      status=1
      ;;
  esac
done <<<"$probes"
[ $status -eq 0 ] && echo "every hand-over probe was judged as Qt orders it: $(wc -l <<<"$probes") probes"
exit $status

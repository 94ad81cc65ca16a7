#!/usr/bin/env bash
# scripts/screenshots.sh answers --help and refuses an unknown option or a second pattern, and in
# either case leaves the screenshots folder and the build alone.
#   screenshots-options.sh SCRIPT WORK_DIR
set -uo pipefail
script="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work/screenshots"
touch "$work/screenshots/kept.png"
failures=0

expect() {
  local wanted="$1"; shift
  local output status
  output=$(bash "$script" --build-dir "$work" "$@" 2>&1)
  status=$?
  if [ "$status" != "$wanted" ]; then
    echo "FAIL: screenshots.sh $* exited $status, not $wanted: $output"; failures=$((failures + 1))
  fi
  if [ ! -f "$work/screenshots/kept.png" ]; then
    echo "FAIL: screenshots.sh $* emptied the screenshots folder"; failures=$((failures + 1))
    touch "$work/screenshots/kept.png"
  fi
  case "$output" in
    *Usage:*) ;;
    *) echo "FAIL: screenshots.sh $* did not say how to use it: $output"; failures=$((failures + 1)) ;;
  esac
}

expect 0 --help
expect 0 -h
expect 2 --bogus
expect 2 --no-build --bogus
expect 2 one two
rm -rf "$work"
[ "$failures" = 0 ] && echo "PASS: screenshots.sh options"
exit "$failures"

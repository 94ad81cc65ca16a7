#!/usr/bin/env bash
# Prints the resident memory of an idle Tavro: launches the built program on the test desktop
# with a throw-away home, waits until the speech decoder has loaded and memory has settled, and
# reads /proc. Usage: scripts/idle-rss.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
program="$build/src/tavro"
[ -x "$program" ] || { echo "No $program: build the tavro target first." >&2; exit 1; }

source scripts/services.sh
tavro_start_services
home=$(mktemp -d /tmp/tavro-idle-rss.XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$home"
  tavro_stop_services
}
trap cleanup EXIT
mkdir -p "$home/config/Tavro" "$home/data" "$home/cache"
echo '{"hasCompletedOnboarding": true}' >"$home/config/Tavro/com.tavro.app.json"

XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" HOME="$home" \
  "$program" >"$home/tavro.log" 2>&1 &
pid=$!

rss() { awk '/^VmRSS:/ { print int($2 / 1024) }' "/proc/$pid/status"; }
# The decoder loads in the background after start-up; memory has settled once it stays the same
# for two seconds.
sleep 3
last=$(rss); steady=0
for _ in $(seq 1 60); do
  sleep 0.5
  now=$(rss)
  if [ "$now" -eq "$last" ]; then steady=$((steady + 1)); else steady=0; fi
  last=$now
  [ $steady -ge 4 ] && break
done
echo "Idle resident memory: $last MB"

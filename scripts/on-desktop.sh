#!/usr/bin/env bash
# Runs one desktop test (the command given) on the test desktop numbered $TAVRO_DESKTOP among
# those scripts/services.sh started, or on the first one when there are fewer. ctest keeps the
# tests of one desktop apart (a lock per desktop); the lock taken here keeps them apart too when
# two numbers share the first desktop.
set -euo pipefail
if [ -z "${TAVRO_DESKTOPS_DIR:-}" ]; then
  exec "$@" # not our services: the test uses whatever desktop the caller set up
fi
desktop="$TAVRO_DESKTOPS_DIR/desktop-${TAVRO_DESKTOP:-0}"
[ -f "$desktop/desktop.env" ] || desktop="$TAVRO_DESKTOPS_DIR/desktop-0"
source "$desktop/desktop.env"
exec flock "$desktop/desktop.env" "$@"

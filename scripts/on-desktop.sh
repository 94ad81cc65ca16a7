#!/usr/bin/env bash
# Runs one desktop test (the command given) on the test desktop numbered $TAVRO_DESKTOP among
# those scripts/services.sh started, or on the first one when there are fewer. ctest keeps the
# tests of one desktop apart (a lock per desktop); the lock taken here keeps them apart too when
# two numbers share the first desktop.
# The test runs in a session and process group of its own, and whatever of that group is still
# running once the test has ended is killed: the program, an application in front or a busy loop
# that a test left behind when QTest's watchdog or a crash ended it goes with it, instead of
# running on into the next test's desktop. The lock is this script's alone (the test does not
# inherit it), so nothing the test started can keep the desktop from the tests after it.
set -euo pipefail
if [ -z "${TAVRO_DESKTOPS_DIR:-}" ]; then
  exec "$@" # not our services: the test uses whatever desktop the caller set up
fi
desktop="$TAVRO_DESKTOPS_DIR/desktop-${TAVRO_DESKTOP:-0}"
[ -f "$desktop/desktop.env" ] || desktop="$TAVRO_DESKTOPS_DIR/desktop-0"
source "$desktop/desktop.env"
exec {lock}<"$desktop/desktop.env"
flock "$lock"

# A background command of this script is no process group leader, so setsid makes the test the
# leader of a new session and group without a fork: the group's id is the test's pid.
setsid "$@" {lock}<&- &
test_pid=$!

end_group() {
  kill -KILL -- "-$test_pid" 2>/dev/null || true
  # Until the group is gone (its last members are reaped by init), so that the next test starts
  # on a desktop without them; bounded, as a stopped zombie is no reason to hold the desktop.
  local tries=0
  while kill -0 -- "-$test_pid" 2>/dev/null && [ $tries -lt 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
}
# ctest ends this script when the test runs past its time: the group goes first.
trap 'end_group; exit 143' TERM
trap 'end_group; exit 130' INT
trap 'end_group; exit 129' HUP

# A key the test or the program left down stays down on the desktop's X server: every test after
# it would meet it held (a shortcut made of it pressed is then no press). It is let go here, and
# the test that left it fails.
release_keys_left_down() {
  python3 - <<'PY'
import ctypes, ctypes.util, sys
x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
x11.XOpenDisplay.restype = ctypes.c_void_p
display = x11.XOpenDisplay(None)
if not display:
    sys.exit(0)
display = ctypes.c_void_p(display)
keys = ctypes.create_string_buffer(32)
x11.XQueryKeymap(display, keys)
down = [code for code in range(8, 256) if keys.raw[code // 8] >> (code % 8) & 1]
for code in down:
    xtst.XTestFakeKeyEvent(display, code, 0, 0)
x11.XSync(display, 0)
x11.XCloseDisplay(display)
if down:
    print("on-desktop: keys left down at the test's end, now let go: key codes " + " ".join(map(str, down)))
    sys.exit(1)
PY
}

status=0
wait "$test_pid" || status=$?
end_group
if ! release_keys_left_down && [ "$status" -eq 0 ]; then
  status=1
fi
exit "$status"

#!/usr/bin/env bash
# The layer check catches an upward include in each way it can be spelled: a copy of src/ gets
# includes planted, each in a header of its own in src/Models, and the check must name every one
# of them (and pass on the copy without them). The same holds for an include of a Linux
# implementation (a header under Platform/Linux/) from a layer above Platform, also of a header
# that was added to that folder after the check was written; for a header of a library that only
# Platform/Linux/ is built on, however it is named; for any absolute include, another checkout's
# included; and for a library the build links for Platform/Linux/ that the check has never named.
# Usage: check_layers_planted.sh <the build's linux-libraries.txt> <SQLite's library file>
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
linked=$1
sqlite=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/check-layers.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$top/src" "$work/src"
# Another checkout of the tree beside this one, and a link to this one.
mkdir -p "$work/other/src/App"
cp "$top/src/App/AppStateKeys.h" "$work/other/src/App/"
ln -s "$work/src" "$work/linked"
# A backend new to the folder, which the check has never heard of: Platform may include it.
printf '#pragma once\nclass PipeWireInput;\n' >"$work/src/Platform/Linux/PipeWireInput.h"
printf '#include "Platform/Linux/PipeWireInput.h"\n' >>"$work/src/Platform/SystemBackends.cpp"

check() { "$top/scripts/check-layers.sh" "$work/src" "${1:-$linked}"; }

if ! output=$(check); then
  printf 'the copy of src/ without planted includes fails the check:\n%s\n' "$output" >&2
  exit 1
fi

planted=()
while IFS= read -r include; do
  planted+=("$include")
  printf '#pragma once\n%s\n' "$include" >"$work/src/Models/Planted${#planted[@]}.h"
done <<PLANTED
#include "App/AppState.h"
#include <App/AppState.h>
#include "../Features/MainWindow/MainWindow.h"
#include "./../Services/Account/AccountStore.h"
#  include   <Core/Audio/AudioCaptureManager.h>
#include "../../src/App/AppStateKeys.h"
#include <../src/App/AppState.h>
#include "Platform/Linux/PulseAudio.h"
#include <Platform/Linux/X11GlobalInput.h>
#include "../Platform/Linux/LinuxBackends.h"
#include "../../src/Platform/Linux/PulseAudio.h"
#include <../src/Platform/Linux/PulseAudio.h>
#include "Platform/Linux/PipeWireInput.h"
#include <Platform/Linux/PipeWireInput.h>
#include "../Platform/Linux/PipeWireInput.h"
#include "../../other/src/App/AppStateKeys.h"
#include "$work/src/App/AppState.h"
#include <$work/src/Platform/Linux/PulseAudio.h>
#include "$work/linked/App/AppState.h"
#include "$work/linked/Models/../Platform/Linux/PulseAudio.h"
#include "$work/other/src/App/AppStateKeys.h"
#include "$work/src/Models/DictationSession.h"
#include </usr/include/stdio.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <atspi/atspi.h>
#include <glib.h>
#include <dbus/dbus.h>
#include <pulse/stream.h>
#include <soxr.h>
#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/cmd_ln.h>
#include <cmd_ln.h>
#include <espeak-ng/speak_lib.h>
#include <qt6keychain/keychain.h>
PLANTED

status=0
output=$(check) && { echo "the check passes with every include planted" >&2; status=1; }
for i in "${!planted[@]}"; do
  if ! grep -q "^src/Models/Planted$((i + 1))\.h:2: " <<<"$output"; then
    echo "not caught: ${planted[$i]} in src/Models" >&2
    status=1
  fi
done

# The libraries are the build's: one more linked library, and its headers are refused outside
# Platform/Linux/ too (the store's SQLite, which Models includes).
rm -f "$work/src/Models/Planted"*.h
{ cat "$linked"; echo "library $sqlite"; } >"$work/more-libraries.txt"
output=$(check "$work/more-libraries.txt" || true)
if ! grep -q '^src/Models/SqliteDatabase\.cpp:[0-9]*: includes sqlite3\.h ' <<<"$output"; then
  echo "not caught: <sqlite3.h> in src/Models once the build links SQLite for Platform/Linux/" >&2
  status=1
fi

[ $status -eq 0 ] && echo "every planted include was caught"
exit $status

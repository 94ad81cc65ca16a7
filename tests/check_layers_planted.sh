#!/usr/bin/env bash
# The layer check catches an upward include in each way it can be spelled: a copy of src/ gets one
# planted include at a time, and the check must fail on it (and pass on the untouched copy). The
# same holds for an include of a Linux implementation (a header under Platform/Linux/) from a layer
# above Platform, also of a header that was added to that folder after the check was written, and
# for a header of a library that only Platform/Linux/ is built on.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d "${TMPDIR:-/tmp}/check-layers.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$top/src" "$work/src"
target="$work/src/Models/DictationSession.h"
cp "$target" "$work/original.h"

passes() { "$top/scripts/check-layers.sh" "$work/src" >/dev/null; }

if ! passes; then
  echo "the untouched copy of src/ fails the check" >&2
  exit 1
fi

status=0
# Plants each include of the input, one at a time, in src/Models; each must fail the check.
caught() {
  while IFS= read -r planted; do
    cp "$work/original.h" "$target"
    printf '%s\n' "$planted" >> "$target"
    if passes; then
      echo "not caught: $planted in src/Models" >&2
      status=1
    fi
  done
  cp "$work/original.h" "$target"
}

caught <<'PLANTED'
#include "App/AppState.h"
#include <App/AppState.h>
#include "../Features/MainWindow/MainWindow.h"
#include "./../Services/Account/AccountStore.h"
#  include   <Core/Audio/AudioCaptureManager.h>
#include "Platform/Linux/PulseAudio.h"
#include <Platform/Linux/X11GlobalInput.h>
#include "../Platform/Linux/LinuxBackends.h"
#include "../../src/App/AppState.h"
#include <../src/App/AppState.h>
#include "../../src/Platform/Linux/PulseAudio.h"
#include <../src/Platform/Linux/PulseAudio.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <atspi/atspi.h>
#include <pulse/stream.h>
#include <soxr.h>
#include <pocketsphinx.h>
#include <sphinxbase/err.h>
PLANTED

# The same headers by absolute path, straight and through a link to the copy of src/.
ln -s "$work/src" "$work/linked"
caught <<PLANTED
#include "$work/src/App/AppState.h"
#include <$work/src/Platform/Linux/PulseAudio.h>
#include "$work/linked/App/AppState.h"
#include "$work/linked/Models/../Platform/Linux/PulseAudio.h"
PLANTED

# A backend new to the folder, which the check has never heard of: Platform may include it, the
# layers above may not.
newBackend="$work/src/Platform/Linux/PipeWireInput.h"
printf '#pragma once\nclass PipeWireInput;\n' > "$newBackend"
printf '#include "Platform/Linux/PipeWireInput.h"\n' >> "$work/src/Platform/SystemBackends.cpp"
if ! passes; then
  echo "a new header in Platform/Linux fails the check where only Platform includes it" >&2
  status=1
fi
caught <<'PLANTED'
#include "Platform/Linux/PipeWireInput.h"
#include <Platform/Linux/PipeWireInput.h>
#include "../Platform/Linux/PipeWireInput.h"
PLANTED

[ $status -eq 0 ] && echo "every planted include was caught"
exit $status

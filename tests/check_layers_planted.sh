#!/usr/bin/env bash
# The layer check catches an upward include in each way it can be spelled: a copy of src/ gets one
# planted include at a time, and the check must fail on it (and pass on the untouched copy).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d "${TMPDIR:-/tmp}/check-layers.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$top/src" "$work/src"
target="$work/src/Models/DictationSession.h"
cp "$target" "$work/original.h"

if ! "$top/scripts/check-layers.sh" "$work/src" >/dev/null; then
  echo "the untouched copy of src/ fails the check" >&2
  exit 1
fi

status=0
while IFS= read -r planted; do
  cp "$work/original.h" "$target"
  printf '%s\n' "$planted" >> "$target"
  if "$top/scripts/check-layers.sh" "$work/src" >/dev/null; then
    echo "not caught: $planted in src/Models" >&2
    status=1
  fi
done <<'PLANTED'
#include "App/AppState.h"
#include <App/AppState.h>
#include "../Features/MainWindow/MainWindow.h"
#include "./../Services/Account/AccountStore.h"
#  include   <Core/Audio/AudioCaptureManager.h>
#include "../Platform/PulseAudio.h"
#include <Platform/X11GlobalInput.h>
PLANTED
[ $status -eq 0 ] && echo "every planted include was caught"
exit $status

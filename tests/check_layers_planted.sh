#!/usr/bin/env bash
# The layer check catches an upward include in each way it can be spelled: a copy of src/ gets
# includes planted, each in a header of its own in src/Models, and the check must name every one
# of them (and pass on the copy without them), and in a file of every other suffix C++ goes by
# (.hpp, .inl, …). The same holds for an include of a Linux implementation (a header under
# Platform/Linux/) from a layer above Platform, also of a header that was added to that folder
# after the check was written; for a header of a library that only Platform/Linux/ is built on,
# however it is named; for any absolute include, another checkout's
# included; and for a library the build links for Platform/Linux/ that the check has never named.
# Last, in a build of a copy, for what the compiler read, however the include reached it.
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

# A Linux library's header and an upward include in a Models file of every other suffix a C++
# header or source goes by: each is compiled wherever it is included.
suffixes=(hpp hh hxx h++ H inl ipp tpp tcc txx inc cc cxx c++ C ixx cppm)
for suffix in "${suffixes[@]}"; do
  printf '#pragma once\n#include <X11/Xlib.h>\n#include "App/AppState.h"\n' >"$work/src/Models/PlantedSuffix.$suffix"
done

status=0
output=$(check) && { echo "the check passes with every include planted" >&2; status=1; }
for i in "${!planted[@]}"; do
  if ! grep -q "^src/Models/Planted$((i + 1))\.h:2: " <<<"$output"; then
    echo "not caught: ${planted[$i]} in src/Models" >&2
    status=1
  fi
done
for suffix in "${suffixes[@]}"; do
  for line in 2 3; do
    if ! grep -qF -- "src/Models/PlantedSuffix.$suffix:$line: " <<<"$output"; then
      echo "not caught: line $line of a Models file named .$suffix" >&2
      status=1
    fi
  done
done

# The libraries are the build's: one more linked library, and its headers are refused outside
# Platform/Linux/ too (the store's SQLite, which Models includes).
rm -f "$work/src/Models/Planted"*
{ cat "$linked"; echo "library $sqlite"; } >"$work/more-libraries.txt"
output=$(check "$work/more-libraries.txt" || true)
if ! grep -q '^src/Models/SqliteDatabase\.cpp:[0-9]*: includes sqlite3\.h ' <<<"$output"; then
  echo "not caught: <sqlite3.h> in src/Models once the build links SQLite for Platform/Linux/" >&2
  status=1
fi

# What the compiler read is checked too, which no spelling escapes: a copy of the project with
# sources planted in it is configured, only the planted objects are compiled, and the check, given
# that build folder, must name each of them. These compile; the layers' include roots do not
# refuse them. (Without a build folder the check must also name the first three by their text.)
project="$work/project"
mkdir -p "$project"
cp -r "$top/CMakeLists.txt" "$top/cmake" "$top/resources" "$project/"
cp -r "$top/src" "$project/src"
plant() { mkdir -p "$(dirname "$project/src/$1")"; printf '%b' "$2" >"$project/src/$1"; }
# An upward include with a comment inside the directive, and one named through a macro.
plant Models/PlantedComment.cpp '#include /* upward */ "../App/AppStateKeys.h"\n'
plant Models/PlantedMacro.cpp '#define PLANTED_HEADER "../App/AppStateKeys.h"\n#include PLANTED_HEADER\n'
# A Linux implementation's header, the directive spelled with a comment.
plant Models/PlantedLinux.cpp '#include/**/"../Platform/Linux/DesktopEntry.h"\n'
# A Platform interface whose header includes a Linux library's, reached from Models by its plain
# name (the interface itself is refused by its text, but the Models file is not).
plant Platform/PlantedInterface.h '#pragma once\n#include <X11/Xlib.h>\n'
plant Models/PlantedThrough.cpp '#include "Platform/PlantedInterface.h"\n'
# In Platform outside Platform/Linux/, a Linux library's header named through a macro.
plant Platform/PlantedMacro.cpp '#define PLANTED_HEADER <X11/Xlib.h>\n#include PLANTED_HEADER\n'
objects=()
for source in Models/PlantedComment Models/PlantedMacro Models/PlantedLinux Models/PlantedThrough Platform/PlantedMacro; do
  objects+=("src/CMakeFiles/tavro_layer_${source%%/*}.dir/$source.cpp.o")
done
if ! cmake -S "$project" -B "$project/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRO_BUILD_TESTS=OFF \
  -DTAVRO_BUILD_BENCHMARKS=OFF -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >"$work/configure.log" 2>&1 ||
  ! cmake --build "$project/build" --target "${objects[@]}" >"$work/build.log" 2>&1; then
  echo "the planted sources do not build:" >&2
  cat "$work/configure.log" "$work/build.log" >&2
  exit 1
fi
output=$("$top/scripts/check-layers.sh" "$project/src" "$linked" "$project/build" 2>&1) &&
  { echo "the check passes with sources planted in a build" >&2; status=1; }
for expected in \
  "src/Models/PlantedComment.cpp: reaches src/App/AppStateKeys.h as compiled" \
  "src/Models/PlantedMacro.cpp: reaches src/App/AppStateKeys.h as compiled" \
  "src/Models/PlantedLinux.cpp: reaches src/Platform/Linux/DesktopEntry.h as compiled" \
  "src/Models/PlantedThrough.cpp: reaches /usr/include/X11/Xlib.h as compiled" \
  "src/Platform/PlantedMacro.cpp: reaches /usr/include/X11/Xlib.h as compiled" \
  "src/Models/PlantedComment.cpp:1: includes ../App/AppStateKeys.h" \
  "src/Models/PlantedMacro.cpp:2: includes a header named through a macro" \
  "src/Models/PlantedLinux.cpp:1: includes ../Platform/Linux/DesktopEntry.h"; do
  if ! grep -qF "$expected" <<<"$output"; then
    printf 'not caught in the planted build: %s\n' "$expected" >&2
    status=1
  fi
done
if [ $status -ne 0 ]; then printf 'the check said:\n%s\n' "$output" >&2; fi
# A source changed since its object was compiled: what the compiler read is not what is there.
touch "$project/src/Models/PlantedThrough.cpp"
code=0
output=$("$top/scripts/check-layers.sh" "$project/src" "$linked" "$project/build" 2>&1) || code=$?
if [ $code -ne 2 ] || ! grep -q 'older than the sources.*' <<<"$output" ||
  ! grep -qF 'Models/PlantedThrough.cpp.o' <<<"$output"; then
  printf 'a source newer than its object is not refused as a build to make first (exit %s):\n%s\n' "$code" "$output" >&2
  status=1
fi

[ $status -eq 0 ] && echo "every planted include was caught"
exit $status

#!/usr/bin/env bash
# Fails when a source file includes a header from a layer above its own. The layers of src/, from
# the bottom up; each may include its own layer and those below it, never one above:
#   Foundation  utilities every layer uses, with no OS service behind them
#   Platform    the OS backends (X11, PulseAudio, AT-SPI, speech, keyring, D-Bus, processes)
#   Models      the stored records and the store
#   Core        shortcuts, audio capture, text insertion, permissions
#   Services    recognition, composition, translation, account, network, analytics, updates
#   App         the application state that runs a dictation (the last layer of tavro_core)
#   Utilities   the shared look and components (tavro_gui, with widgets)
#   Features    the screens
#   main.cpp    the composition root, above everything
# Fails as well when a file outside Platform includes the header of a Linux implementation behind
# one of Platform's interfaces, or of the X11, PulseAudio and PocketSphinx pieces they are built
# from: src/Platform/SystemBackends.cpp alone chooses the implementations, and the other layers
# reach them through the interfaces. (The composition root, src/main.cpp, and the tests may.)
# Prints each offending file:line and exits 1; exits 0 when every include is allowed.
set -euo pipefail
cd "$(dirname "$0")/../src"

layers=(Foundation Platform Models Core Services App Utilities Features)
implementations='X11[A-Za-z]*|PulseAudio[A-Za-z]*|PocketSphinx[A-Za-z]*|ApertiumTranslator|AutostartLoginItem|EspeakPhonemizer|LinuxBackends|LogindSleepMonitor|ProcRunningProcesses|QtKeychainSecretStore|WavFileAudioInput'

status=0
grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[A-Za-z]+/' \
    "${layers[@]}" \
  | awk -v order="${layers[*]}" '
      BEGIN { n = split(order, names, " "); for (i = 1; i <= n; i++) rank[names[i]] = i }
      {
        split($0, location, ":")            # file:line:text
        file = location[1]; line = location[2]
        own = substr(file, 1, index(file, "/") - 1)
        included = $0
        sub(/^[^"]*"/, "", included); sub(/".*$/, "", included)
        other = substr(included, 1, index(included, "/") - 1)
        if ((other in rank) && rank[other] > rank[own]) {
          printf "src/%s:%s: includes %s, but %s is a layer above %s\n", file, line, included, other, own
          bad = 1
        }
      }
      END { exit bad }' || status=1

outside=()
for layer in "${layers[@]}"; do
  [ "$layer" = Platform ] || outside+=("$layer")
done
if grep -rnE --include='*.h' --include='*.cpp' \
    "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"Platform/($implementations)\.h\"" "${outside[@]}" \
  | sed -E 's|^([^:]*:[0-9]+):[^"]*"([^"]*)".*|src/\1: includes \2, an implementation: include its interface (SystemBackends.cpp chooses)|'; then
  status=1
fi
exit $status

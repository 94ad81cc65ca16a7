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
# Every spelling of an include counts: "Layer/File.h", <Layer/File.h>, a path relative to the
# including file ("../Features/File.h", "File.h"), one that climbs out of src/ and back in
# ("../../src/App/File.h", <../src/App/File.h>) and an absolute path. Each is resolved the way the
# compiler would, first beside the including file, then from src/, and counts when it lands in
# this src/ tree (compared by its real path, so a copy of src/ elsewhere is checked the same way).
# The build holds most of this too: each layer compiles with an include root that holds only its
# own layer and those below (src/CMakeLists.txt), so "App/File.h" in Models does not compile. A
# path relative to the including file is found beside it whatever the include roots, so this
# check is what refuses those, and the others it states once more without a build.
# Fails as well when a file outside Platform includes a header under src/Platform/Linux/, whatever
# its name: that folder holds the Linux implementations behind Platform's interfaces and the X11,
# PulseAudio, PocketSphinx and other pieces they are built from. src/Platform/SystemBackends.cpp
# alone chooses the implementations, and the other layers reach them through the interfaces and
# Platform's own services in src/Platform/. (The composition root, src/main.cpp, and the tests may.)
# Fails too when a file outside src/Platform/Linux/ includes a header of the libraries the Linux
# implementations are built from (<X11/…>, <xcb/…>, <atspi/…>, <pulse/…>, <soxr.h>, PocketSphinx's
# <pocketsphinx.h> and <sphinxbase/…>): the code that calls them belongs in that folder.
# Prints each offending file:line and exits 1; exits 0 when every include is allowed.
# The source folder may be given as the first argument (the tests plant includes in a copy).
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}
cd "$src"
# The real path of src/, which every resolved include is compared against.
root=$(pwd -P)

layers=(Foundation Platform Models Core Services App Utilities Features)
# The folder of the Linux implementations, which only Platform itself includes.
implementations=Platform/Linux/

# Every header under src/, so that an include resolves only to a file that exists.
headers=$(find "${layers[@]}" -type f \( -name '*.h' -o -name '*.hpp' \) | sort)

grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "${layers[@]}" \
  | awk -v order="${layers[*]}" -v implementations="$implementations" -v headers="$headers" -v root="$root" '
      BEGIN {
        n = split(order, names, " "); for (i = 1; i <= n; i++) rank[names[i]] = i
        m = split(headers, list, "\n"); for (i = 1; i <= m; i++) exists[list[i]] = 1
      }
      # Folds "." and ".." out of an absolute path; "" when ".." climbs above the file system root.
      function normalise(path,    parts, count, out, depth, i) {
        count = split(path, parts, "/"); depth = 0
        for (i = 1; i <= count; i++) {
          if (parts[i] == "" || parts[i] == ".") continue
          if (parts[i] == "..") { if (depth > 0) depth--; else return ""; continue }
          out[++depth] = parts[i]
        }
        path = ""
        for (i = 1; i <= depth; i++) path = path "/" out[i]
        return path
      }
      # The real path of an existing file, through symbolic links; "" when there is none.
      function real(path,    command, result) {
        command = "realpath -e -- \"" path "\" 2>/dev/null"; result = ""
        command | getline result; close(command)
        return result
      }
      # The header under src/ that an include spelled so names when looked up from the folder
      # base (absolute), or "" when it names none. A spelling that is absolute or climbs with ".."
      # may pass through links or another copy of the tree, so its real path is what counts.
      function lookUp(base, spelled,    path) {
        path = substr(spelled, 1, 1) == "/" ? spelled : base "/" spelled
        path = (spelled ~ /^\/|(^|\/)\.\.(\/|$)/) ? real(path) : normalise(path)
        if (index(path, root "/") != 1) return ""
        path = substr(path, length(root) + 2)
        return (path in exists) ? path : ""
      }
      {
        split($0, location, ":")            # file:line:text
        file = location[1]; line = location[2]
        own = substr(file, 1, index(file, "/") - 1)
        spelled = $0
        sub(/^[^<"]*[<"]/, "", spelled); sub(/[>"].*$/, "", spelled)
        folder = file; sub(/\/[^\/]*$/, "", folder)
        resolved = ""
        if (index($0, "\"")) resolved = lookUp(root "/" folder, spelled)
        if (resolved == "") resolved = lookUp(root, spelled)
        if (resolved == "" && index(file, implementations) != 1 \
            && spelled ~ /^(X11|xcb|atspi|pulse|sphinxbase)\/|^soxr\.h$|^pocketsphinx(\.h$|\/)/) {
          printf "src/%s:%s: includes %s, a library only src/Platform/Linux/ is built on\n", file, line, spelled
          bad = 1
        }
        if (resolved == "") next             # a system or generated header
        other = substr(resolved, 1, index(resolved, "/") - 1)
        if ((other in rank) && rank[other] > rank[own]) {
          printf "src/%s:%s: includes %s (src/%s), but %s is a layer above %s\n", file, line, spelled, resolved, other, own
          bad = 1
        }
        if (own != "Platform" && index(resolved, implementations) == 1) {
          printf "src/%s:%s: includes %s, an implementation: include its interface (SystemBackends.cpp chooses)\n", file, line, spelled
          bad = 1
        }
      }
      END { exit bad }'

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
# Every file of a layer is read, whatever suffix C++ gives it (.h, .hpp, .inl, .cc, .ipp, …): a
# header is compiled wherever it is included, under any name. Every spelling of an include counts:
# "Layer/File.h", <Layer/File.h>, a path relative to the including file ("../Features/File.h",
# "File.h") and one that climbs out of src/ and back in ("../../src/App/File.h",
# <../src/App/File.h>), with a comment inside the directive or not; one that names its header
# through a macro fails (name the header itself). Each is resolved the way
# the compiler would, first beside the including file, then from src/, and counts when it lands
# in this src/ tree (compared by its real path, so a copy of src/ elsewhere is checked the same
# way). An include that climbs out of src/ to a file outside it (another checkout's) fails, and
# so does every absolute include: the file it names depends on where the tree lies, and may be
# any tree's.
# The build holds most of this too: each layer compiles with an include root that holds only its
# own layer and those below (src/CMakeLists.txt), so "App/File.h" in Models does not compile. A
# path relative to the including file is found beside it whatever the include roots, so this
# check is what refuses those, and the others it states once more without a build.
# Fails as well when a file outside Platform includes a header under src/Platform/Linux/, whatever
# its name: that folder holds the Linux implementations behind Platform's interfaces and the X11,
# PulseAudio, PocketSphinx and other pieces they are built from. src/Platform/SystemBackends.cpp
# alone chooses the implementations, and the other layers reach them through the interfaces and
# Platform's own services in src/Platform/. (The composition root, src/main.cpp, and the tests may.)
# Fails too when a file outside src/Platform/Linux/ includes a header of a library the Linux
# implementations are built on: the code that calls them belongs in that folder. Those libraries
# are the ones the build links through the target tavro_linux_libraries, as the configure step
# lists them (build/linux-libraries.txt); their headers are what their Debian packages install:
# the folder each puts under an include folder (<X11/…>, <espeak-ng/…>, <qt6keychain/…>,
# /usr/include/glib-2.0/…), or the header itself when it lies there alone (<soxr.h>). An include
# is looked up in the compiler's own include folders and in those libraries' (only Platform
# compiles with the latter, and looks there first), so a plain name (<cmd_ln.h>) counts too.
# Prints each offending file:line and exits 1; exits 0 when every include is allowed.
# Usage: check-layers.sh [source folder [list of the linked libraries [build folder]]]: src/,
# build/linux-libraries.txt and build/ unless given (the tests plant includes in a copy of src/).
# With a build folder, what the compiler read for each object of the layers is checked as well
# (below), which no spelling escapes; the build must be current.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
src=${1:-"$top/src"}
linked=${2:-"$top/build/linux-libraries.txt"}
# The build folder whose compiled objects are checked as well; build/ when no argument is given.
if [ $# -eq 0 ]; then build="$top/build"; else build=${3:-}; fi
if [ -n "$build" ]; then build=$(realpath -m -- "$build"); fi
if [ ! -r "$linked" ]; then
  echo "check-layers: $linked is missing: configure the build first (scripts/build.sh), which lists" \
    "the libraries only src/Platform/Linux/ is built on" >&2
  exit 2
fi

# The real paths of the existing folders of one kind in the list ("system" or "include").
folders() { sed -n "s/^$1 //p" "$linked" | xargs -r -d '\n' realpath -eq -- | awk '!seen[$0]++' || true; }
systemFolders=$(folders system)
# The compiler is not given its own folders again, so they keep their place after the others.
libraryFolders=$(folders include | grep -vxF "$systemFolders" || true)

# The library files and, beside a versioned one (libqt6keychain.so.0.13.2, which the runtime
# package owns), its linker name (libqt6keychain.so), which the development package owns.
libraries=()
while IFS= read -r file; do
  libraries+=("$file")
  case $file in *.so.*) libraries+=("${file%%.so.*}.so") ;; esac
done < <(sed -n 's/^library //p' "$linked")
if [ ${#libraries[@]} -eq 0 ]; then
  echo "check-layers: $linked names no library" >&2
  exit 2
fi
owned=$(dpkg-query -S "${libraries[@]}" 2>/dev/null | grep -v '^diversion ' || true)
while IFS= read -r file; do
  linkerName=${file%%.so.*}; [ "$linkerName" = "$file" ] || linkerName="$linkerName.so"
  if ! grep -qF -e ": $file" -e ": $linkerName" <<<"$owned"; then
    echo "check-layers: no Debian package owns $file, so its headers cannot be told" >&2
    exit 2
  fi
done < <(sed -n 's/^library //p' "$linked")
packages=$(sed 's/: .*//' <<<"$owned" | tr ',' '\n' | sed 's/^ *//; s/:.*//' | sort -u)
# Every file those packages install, by the path they name and by its real path.
headers=$(dpkg-query -L $packages | grep -v '^$' | xargs -r -d '\n' sh -c 'find "$@" -maxdepth 0 -type f' find || true)
headers=$({ printf '%s\n' "$headers"; xargs -r -d '\n' realpath -eq -- <<<"$headers" || true; } | sort -u)
# What of the include folders the libraries take up: below the innermost of the compiler's folders
# that holds a header, the folder the header lies in at the first level (or the header itself);
# elsewhere, the library's own include folder that holds it.
territory=$(awk -v compiler="$systemFolders" -v own="$libraryFolders" '
  BEGIN { ns = split(compiler, sys, "\n"); no = split(own, lib, "\n") }
  function within(path, folder) { return index(path, folder "/") == 1 }
  {
    best = ""
    for (i = 1; i <= ns; i++) if (within($0, sys[i]) && length(sys[i]) > length(best)) best = sys[i]
    if (best != "") {
      rest = substr($0, length(best) + 2); slash = index(rest, "/")
      print best "/" (slash ? substr(rest, 1, slash - 1) : rest)
      next
    }
    for (i = 1; i <= no; i++) if (within($0, lib[i])) { print lib[i]; next }
  }' <<<"$headers" | sort -u)
if [ -z "$territory" ]; then
  echo "check-layers: the packages of the libraries in $linked install no headers" >&2
  exit 2
fi

cd "$src"
# The real path of src/, which every resolved include is compared against.
root=$(pwd -P)

layers=(Foundation Platform Models Core Services App Utilities Features)
# The folder of the Linux implementations, which only Platform itself includes.
implementations=Platform/Linux/

# Every file under src/, so that an include resolves only to a file that exists, whatever its
# suffix.
sources=$(find "${layers[@]}" -type f | sort)
# Every suffix C++ sources, headers and included implementation files go by: each is read.
readAs=()
for suffix in cpp cc cxx c++ C h hh hpp hxx h++ H inl ipp tpp tcc txx inc ixx cppm; do
  readAs+=(--include="*.$suffix")
done

status=0
grep -rnE "${readAs[@]}" '^[[:space:]]*#.*(include|import)' "${layers[@]}" \
  | awk -v order="${layers[*]}" -v implementations="$implementations" -v headers="$sources" -v root="$root" \
        -v compiler="$systemFolders" -v own="$libraryFolders" -v territory="$territory" '
      BEGIN {
        n = split(order, names, " "); for (i = 1; i <= n; i++) rank[names[i]] = i
        m = split(headers, list, "\n"); for (i = 1; i <= m; i++) exists[list[i]] = 1
        ns = split(compiler, sys, "\n"); no = split(own, lib, "\n")
        # Where a layer above Platform looks, in order, and where Platform does.
        for (i = 1; i <= ns; i++) { above[i] = sys[i]; platform[no + i] = sys[i] }
        for (i = 1; i <= no; i++) { above[ns + i] = lib[i]; platform[i] = lib[i] }
        nt = split(territory, taken, "\n")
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
      function isFile(path,    line, status) {
        status = (getline line < path); close(path)
        return status >= 0
      }
      # The real path of the file an include spelled so names when looked up from the folder base
      # (absolute), or "" when there is none. A spelling that climbs with ".." may pass through
      # links or another copy of the tree, so its real path is what counts.
      function found(base, spelled,    path) {
        path = base "/" spelled
        return (spelled ~ /(^|\/)\.\.(\/|$)/) ? real(path) : normalise(path)
      }
      # The header under src/ that real path names, or "".
      function inTree(path) {
        if (index(path, root "/") != 1) return ""
        path = substr(path, length(root) + 2)
        return (path in exists) ? path : ""
      }
      # The path of the file the compiler would take for <spelled> from the folders a file of
      # the layer own looks in (Platform first in the folders of the libraries, the others first in the
      # folders of the compiler), or "" when none has it.
      function library(spelled, own,    key, count, i, path) {
        key = (own == "Platform") SUBSEP spelled
        if (key in looked) return looked[key]
        looked[key] = ""; count = ns + no
        for (i = 1; i <= count; i++) {
          path = (own == "Platform" ? platform[i] : above[i]) "/" spelled
          if (isFile(path)) { looked[key] = spelled ~ /(^|\/)\.\.(\/|$)/ ? real(path) : normalise(path); break }
        }
        return looked[key]
      }
      function isTaken(path,    i) {
        for (i = 1; i <= nt; i++) if (path == taken[i] || index(path, taken[i] "/") == 1) return 1
        return 0
      }
      {
        split($0, location, ":")            # file:line:text
        file = location[1]; line = location[2]
        own = substr(file, 1, index(file, "/") - 1)
        # The directive as the compiler reads it: a comment on the line is a space.
        text = $0; sub(/^[^:]*:[^:]*:/, "", text)
        gsub(/\/\*([^*]|\*+[^*\/])*\*+\//, " ", text)
        if (text !~ /^[[:space:]]*#[[:space:]]*(include|include_next|import)([^_[:alnum:]]|$)/) next
        sub(/^[[:space:]]*#[[:space:]]*(include_next|include|import)[[:space:]]*/, "", text)
        if (text !~ /^[<"]/) {
          printf "src/%s:%s: includes a header named through a macro (%s): name the header itself\n", file, line, text
          bad = 1
          next
        }
        quoted = substr(text, 1, 1) == "\""
        spelled = substr(text, 2); sub(/[>"].*$/, "", spelled)
        if (substr(spelled, 1, 1) == "/") {
          printf "src/%s:%s: includes %s, an absolute path: name a header of src/ from src/, and one of a library by its own name\n", file, line, spelled
          bad = 1
          next
        }
        folder = file; sub(/\/[^\/]*$/, "", folder)
        resolved = ""
        if (quoted) {
          beside = found(root "/" folder, spelled)
          resolved = inTree(beside)
          if (resolved == "" && beside != "" && isFile(beside) && spelled ~ /(^|\/)\.\.(\/|$)/) {
            printf "src/%s:%s: includes %s (%s), a file outside src/\n", file, line, spelled, beside
            bad = 1
            next
          }
        }
        if (resolved == "") resolved = inTree(found(root, spelled))
        if (resolved == "") {               # a system, library or generated header
          if (index(file, implementations) != 1) {
            path = library(spelled, own)
            if (path != "" && isTaken(path)) {
              printf "src/%s:%s: includes %s (%s), a library only src/Platform/Linux/ is built on\n", file, line, spelled, path
              bad = 1
            }
          }
          next
        }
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
      END { exit bad }' || status=$?
if [ -z "$build" ]; then exit "$status"; fi

# What the compiler read: the headers each object of a layer was compiled from, as the compiler
# listed them for ninja (ninja -t deps), every one however it was reached — through another
# header, a macro, a comment inside the directive, a link. Each is taken by its real path. A
# header of src/ from a layer above the object's, and from outside Platform one under
# src/Platform/Linux/ or one of the libraries only that folder is built on, fails the check. An
# object of Platform outside Platform/Linux/ reaches those libraries' headers legitimately through
# a Linux implementation's header; one that reached them with none among its headers included
# one itself, or through an interface's header, and fails too.
if [ ! -f "$build/build.ninja" ]; then
  echo "check-layers: $build is no build folder: configure and build first (scripts/build.sh)" >&2
  exit 2
fi
records=$(ninja -C "$build" -t deps | awk '
  /^[^ ].*: #deps / {
    object = $1; sub(/:$/, "", object)
    layer = ""
    if (object ~ /\.o$/ && match(object, /^src\/CMakeFiles\/tavro_layer_[A-Za-z]+\.dir\//)) {
      layer = substr(object, 28, RLENGTH - 32)
      source = substr(object, RLENGTH + 1); sub(/\.o$/, "", source)
      if (source ~ /_autogen\//) source = "the moc output of " layer
      if ($0 !~ /\(VALID\)$/) { print "stale\t" object; layer = "" }
    }
    next
  }
  layer != "" && NF { print layer "\t" source "\t" $1 "\t" object }')
if grep -q '^stale' <<<"$records"; then
  echo "check-layers: ninja lists objects in $build as older than what they were compiled from (build first):" >&2
  grep '^stale' <<<"$records" | cut -f2 | head -5 >&2
  exit 2
fi
if [ -z "$records" ]; then
  echo "check-layers: $build holds no compiled object of the layers: build first (scripts/build.sh)" >&2
  exit 2
fi
# Each header's real path, looked up once (the paths ninja keeps are relative to the build folder).
paths=$(cut -f3 <<<"$records" | sort -u)
reals=$(cd "$build" && xargs -r -d '\n' realpath -m -- <<<"$paths")
paste <(printf '%s\n' "$paths") <(printf '%s\n' "$reals") >"${TMPDIR:-/tmp}/check-layers-paths.$$"
trap 'rm -f "${TMPDIR:-/tmp}/check-layers-paths.$$"' EXIT
# What was read must be what is there now: an object older than a file of src/ it was compiled
# from was compiled from other text (ninja would compile it again).
times="${TMPDIR:-/tmp}/check-layers-times.$$"
trap 'rm -f "${TMPDIR:-/tmp}/check-layers-paths.$$" "$times"' EXIT
awk -F '\t' -v root="$root/" -v pathsFile="${TMPDIR:-/tmp}/check-layers-paths.$$" '
  BEGIN { while ((getline entry < pathsFile) > 0) { split(entry, pair, "\t"); realOf[pair[1]] = pair[2] } }
  { print $4 } index(realOf[$3], root) == 1 { print realOf[$3] }' <<<"$records" | sort -u |
  (cd "$build" && xargs -r -d '\n' stat -c '%.9Y %n' --) >"$times"
stale=$(awk -F '\t' -v root="$root/" -v pathsFile="${TMPDIR:-/tmp}/check-layers-paths.$$" -v timesFile="$times" '
  BEGIN {
    while ((getline entry < pathsFile) > 0) { split(entry, pair, "\t"); realOf[pair[1]] = pair[2] }
    while ((getline entry < timesFile) > 0) { at = index(entry, " "); mtime[substr(entry, at + 1)] = substr(entry, 1, at - 1) + 0 }
  }
  index(realOf[$3], root) == 1 && mtime[realOf[$3]] > mtime[$4] && !($4 in said) { said[$4] = 1; print $4 }' <<<"$records")
if [ -n "$stale" ]; then
  echo "check-layers: objects in $build are older than the sources they were compiled from (build first):" >&2
  head -5 <<<"$stale" >&2
  exit 2
fi
awk -F '\t' -v order="${layers[*]}" -v implementations="$implementations" -v root="$root" \
    -v territory="$territory" -v pathsFile="${TMPDIR:-/tmp}/check-layers-paths.$$" '
  BEGIN {
    n = split(order, names, " "); for (i = 1; i <= n; i++) rank[names[i]] = i
    nt = split(territory, taken, "\n")
    while ((getline entry < pathsFile) > 0) { split(entry, pair, "\t"); realOf[pair[1]] = pair[2] }
  }
  function isTaken(path,    i) {
    for (i = 1; i <= nt; i++) if (path == taken[i] || index(path, taken[i] "/") == 1) return 1
    return 0
  }
  function report(text) { if (!(text in said)) { said[text] = 1; print text; bad = 1 } }
  {
    own = $1; source = $2; path = realOf[$3]
    where = (source ~ /^the moc output/) ? source : "src/" source
    if (index(path, root "/") == 1) {
      header = substr(path, length(root) + 2)
      other = substr(header, 1, index(header, "/") - 1)
      if ((other in rank) && rank[other] > rank[own])
        report(where ": reaches src/" header " as compiled, but " other " is a layer above " own)
      if (own != "Platform" && index(header, implementations) == 1)
        report(where ": reaches src/" header " as compiled, an implementation: include its interface (SystemBackends.cpp chooses)")
      if (own == "Platform" && index(header, implementations) == 1) linux[source] = 1
      next
    }
    if (!isTaken(path)) next
    if (own != "Platform")
      report(where ": reaches " path " as compiled, a header of a library only src/Platform/Linux/ is built on")
    else if (index(source, implementations) != 1 && !(source in library)) {
      library[source] = path; named[source] = where
    }
  }
  END {
    for (source in library)
      if (!(source in linux))
        report(named[source] ": reaches " library[source] " as compiled, with no Linux implementation among its headers: a header of a library only src/Platform/Linux/ is built on")
    exit bad
  }' <<<"$records" || status=$?
exit "$status"

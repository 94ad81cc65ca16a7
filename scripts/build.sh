#!/usr/bin/env bash
# Configures and builds Tavro in build/ (shared by run.sh and test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Sources are found by glob. When the configure step above found new files, CMake rewrites a
# target's AutogenInfo.json but does not rerun moc for it in an existing build folder; forget
# moc's stamp so that the new headers are processed.
while IFS= read -r info; do
  dir=$(dirname "$info")
  stamp="$(dirname "$(dirname "$dir")")/$(basename "$dir" .dir)/timestamp"
  if [ -f "$stamp" ] && [ "$info" -nt "$stamp" ]; then rm -f "$stamp"; fi
done < <(find build -path '*/CMakeFiles/*_autogen.dir/AutogenInfo.json' 2>/dev/null)
cmake --build build -j "$jobs"

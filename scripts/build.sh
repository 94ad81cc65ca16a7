#!/usr/bin/env bash
# Configures and builds Tavro: `scripts/build.sh` builds everything (the program, the tests and the
# benchmarks) in build/; `scripts/build.sh <folder> <cmake options>` builds in that folder with
# those options (run.sh: the program alone in build-run/). With TAVRO_BUILD_TARGETS set, only those
# targets are built (test.sh: the program and the desktop tests, the rest beside them). TAVRO_BUILD_JOBS
# sets how many jobs the build runs at once (all the cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-build}
if [ $# -gt 0 ]; then shift; fi
jobs=${TAVRO_BUILD_JOBS:-$(nproc)}
cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# Sources are found by glob. When the configure step above found new files, CMake rewrites a
# target's AutogenInfo.json but does not rerun moc for it in an existing build folder; forget
# moc's stamp so that the new headers are processed.
while IFS= read -r info; do
  dir=$(dirname "$info")
  stamp="$(dirname "$(dirname "$dir")")/$(basename "$dir" .dir)/timestamp"
  if [ -f "$stamp" ] && [ "$info" -nt "$stamp" ]; then rm -f "$stamp"; fi
done < <(find "$folder" -path '*/CMakeFiles/*_autogen.dir/AutogenInfo.json' 2>/dev/null)
targets=()
for target in ${TAVRO_BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$folder" -j "$jobs" "${targets[@]}"

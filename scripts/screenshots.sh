#!/usr/bin/env bash
# Renders every screen and state of the gallery (tests/gallery) offscreen, animations pinned, to
# build/screenshots/<screen>-<state>.png and <screen>-<state>@2x.png. Fails when an entry
# cannot be drawn.
#   scripts/screenshots.sh [--no-build] [--build-dir DIR] [NAME_REGEX]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build
build_first=1
filter=""
while [ $# -gt 0 ]; do
  case "$1" in
    --no-build) build_first=0 ;;
    --build-dir) build_dir="$2"; shift ;;
    *) filter="$1" ;;
  esac
  shift
done
if [ "$build_first" = 1 ]; then
  cmake --build "$build_dir" --target tavro_gallery
fi
out="$build_dir/screenshots"
rm -rf "$out"
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1 "$build_dir/tests/gallery/tavro_gallery" "$out" ${filter:+"$filter"}

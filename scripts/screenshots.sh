#!/usr/bin/env bash
# Renders every screen and state of the gallery (tests/gallery) offscreen, animations pinned, to
# build/screenshots/<screen>-<state>.png and <screen>-<state>@2x.png. Fails when an entry
# cannot be drawn.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'USAGE'
Usage: scripts/screenshots.sh [--no-build] [--build-dir DIR] [NAME_REGEX]

Renders the screenshot gallery into DIR/screenshots (the folder is emptied first).

  --no-build        use the gallery program as built, without building it first
  --build-dir DIR   the build folder (default: build)
  NAME_REGEX        only the pictures whose <screen>-<state> name matches this pattern
  -h, --help        show this help and exit
USAGE
}

build_dir=build
build_first=1
filter=""
have_filter=0
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --no-build) build_first=0 ;;
    --build-dir)
      if [ $# -lt 2 ]; then
        echo "screenshots.sh: --build-dir needs a folder" >&2; usage >&2; exit 2
      fi
      build_dir="$2"; shift ;;
    --) shift
      if [ $# -gt 0 ]; then filter="$1"; have_filter=1; shift; fi
      if [ $# -gt 0 ]; then echo "screenshots.sh: one name pattern at most" >&2; exit 2; fi
      break ;;
    -*) echo "screenshots.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *)
      if [ "$have_filter" = 1 ]; then
        echo "screenshots.sh: one name pattern at most" >&2; usage >&2; exit 2
      fi
      filter="$1"; have_filter=1 ;;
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

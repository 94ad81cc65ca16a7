#!/usr/bin/env bash
# Installs the Debian packages Tavro needs: `scripts/setup-deps.sh run` what building the program
# alone and running it need (run.sh); without an argument, also what the tests, the test desktop
# and the benchmarks need (test.sh, bench.sh).
# Idempotent: one `apt-get update`, then only the packages that are missing.
set -euo pipefail

case "${1:-all}" in
  run) with_tests=false ;;
  all) with_tests=true ;;
  *)
    echo "usage: scripts/setup-deps.sh [run]" >&2
    exit 2
    ;;
esac

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git mold
  # Qt 6 and friends
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libxkbcommon-dev
  qt6-svg-dev libqt6svgwidgets6
  qt6-websockets-dev qcoro-qt6-dev qtkeychain-qt6-dev
  # core libraries
  libicu-dev libsqlite3-dev
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
  libsoxr-dev espeak-ng libespeak-ng-dev
  libx11-dev libxext-dev libxi-dev libxtst-dev libatspi2.0-dev at-spi2-core libpulse-dev
  apertium apertium-eng-spa
  # design system: the fallback typeface and the symbol font (embedded at build time)
  fonts-inter fonts-material-design-icons-iconfont
  # colour emoji, which voices may end a text with
  fonts-noto-color-emoji
)

if [ "$with_tests" = true ]; then
  packages+=(
    # the backend double, tests and benchmarks
    qt6-httpserver-dev libgtest-dev libbenchmark-dev
    # the build's check of what exit() takes apart (scripts/check-statics.py), clang saying it too
    python3 clang
    # a vfat data folder without hard links, mounted through FUSE, for the test of kept recordings
    dosfstools fusefat
    # locale sources: a test builds a German numeric locale with localedef
    locales
    # the test desktop
    xvfb openbox picom x11-utils x11-xserver-utils xdotool xterm rxvt-unicode tk trayer
    dbus dbus-x11 gnome-keyring libsecret-tools
    pulseaudio pulseaudio-utils sox pocketsphinx-testdata
    # stock pocketsphinx_continuous, the benchmark's yardstick for the first dictation
    pocketsphinx
    fonts-dejavu-core
    # a clipboard manager as Xfce desktops run one, which a desktop test of quitting starts
    xfce4-clipman
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "setup-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

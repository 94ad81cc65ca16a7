#!/usr/bin/env bash
# Makes Tavro's three cue sounds (resources/sounds) from plain tones with sox. The files are
# committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")/../resources/sounds"
# start: two bright notes rising
sox -n -r 44100 -b 16 -c 1 start.wav synth 0.09 sine 1046.5 fade q 0.005 0.09 0.06 : \
    synth 0.14 sine 1568 fade q 0.005 0.14 0.12 vol 0.5
# stop: one short high tick
sox -n -r 44100 -b 16 -c 1 stop.wav synth 0.07 sine 1760 fade q 0.003 0.07 0.06 vol 0.45
# error: a low, soft buzz
sox -n -r 44100 -b 16 -c 1 error.wav synth 0.22 square 123 vol 0.3 lowpass 900 fade q 0.01 0.22 0.08

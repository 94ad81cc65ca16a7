#!/usr/bin/env bash
# Sets up everything Tavro needs, builds it and launches it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh
exec build/src/tavro "$@"

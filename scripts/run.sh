#!/usr/bin/env bash
# Installs what is missing, builds a Release build in build/release and
# starts the program. Arguments are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DVELT_BUILD_TESTS=OFF -DVELT_BUILD_BENCH=ON

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting with the offscreen platform (nothing will be shown)."
  export QT_QPA_PLATFORM=offscreen
fi
exec build/release/src/app/drovane-velt "$@"

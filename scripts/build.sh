#!/usr/bin/env bash
# build.sh <build-dir> [cmake options...]: configures (once) and builds,
# printing the tool output only when a step fails.
set -euo pipefail
dir=$1
shift
mkdir -p "$dir"
log="$dir/build.log"
jobs=${VELT_JOBS:-$(nproc 2>/dev/null || echo 2)}

run() {
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "error: '$*' failed (log: $log)" >&2
    exit 1
  fi
}

# Configure every time, so changed options take effect in an existing folder.
run cmake -S "$(dirname "$0")/.." -B "$dir" -G Ninja "$@"
run cmake --build "$dir" -j "$jobs"

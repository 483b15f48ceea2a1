#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer in build/asan, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh --tests
scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
  -DVELT_SANITIZE=ON -DVELT_BUILD_TESTS=ON -DVELT_BUILD_BENCH=ON

# The suites mostly wait (on timers, simulated devices, the offscreen
# window), so twice as many run as there are cores.
cores=$(nproc 2>/dev/null || echo 2)
jobs=${VELT_TEST_JOBS:-$((2 * cores > 12 ? 12 : 2 * cores))}
ctest --test-dir build/asan --output-on-failure -j "$jobs" "$@"

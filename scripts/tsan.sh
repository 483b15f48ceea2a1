#!/usr/bin/env bash
# Builds the suites that run the transmit tick on its own thread with
# ThreadSanitizer in build/tsan and runs them. A race in the project's own
# code fails the run; tests/tsan.supp silences only Qt's and the system's
# libraries, which are built without the sanitizer. Extra arguments go to
# ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh --tests

suites=(tst_transmitthread tst_lastword tst_transmission tst_changerules tst_carshaping tst_heliframe tst_heliinputloss
  tst_quorvexcontroller)
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

dir=build/tsan
mkdir -p "$dir"
log="$dir/build.log"
jobs=${VELT_JOBS:-$(nproc 2>/dev/null || echo 2)}
if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
         -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
         -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
         -DVELT_SANITIZE=OFF -DVELT_BUILD_TESTS=ON -DVELT_BUILD_BENCH=OFF "${launcher[@]}" &&
       cmake --build "$dir" -j "$jobs" --target "${suites[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "error: the ThreadSanitizer build failed (log: $log)" >&2
  exit 1
fi

# Every report fails its test; the threaded variants of the transmission
# suites run under the same names with a "_thread" suffix.
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" \
  -R '^(tst_transmitthread|tst_lastword|tst_transmission_thread|tst_changerules_thread|tst_carshaping_thread|tst_heliframe_thread|tst_heliinputloss_thread|tst_quorvexcontroller_thread)$' \
  "$@"

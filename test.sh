#!/usr/bin/env bash
# Set-up, build, and every test: unit tests, window and GPU tests under Xvfb, each test program
# run whole once, the ThreadSanitizer pass over the tests labelled "tsan", and a short run of each
# fuzzer.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_WERROR=ON >/dev/null
cmake --build build -j"$jobs"

status=0
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600 || status=1
# Each test program once more, whole in one process: no test may depend on the ones before it.
xvfb-run -a -s "-screen 0 1280x1024x24" bash tools/whole_tests.sh build "$jobs" || status=1

# ThreadSanitizer: only the tests that carry the "tsan" label are built here.
if grep -rlq '^// ctest-labels:.*\btsan\b' tests 2>/dev/null; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_TSAN=ON -DTARN_BENCH=OFF >/dev/null
  cmake --build build-tsan -j"$jobs"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L tsan --timeout 600 || status=1
fi

# Fuzzers: a few seconds each, seeded from the test kit's writers.
if ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  bash tools/fuzz.sh 5 || status=1
fi

exit $status

#!/usr/bin/env bash
# Set-up, build, and every test: unit tests, window and GPU tests under Xvfb (each case in its own
# process), the ThreadSanitizer pass over the tests labelled "tsan", a short run of each fuzzer,
# and each test program run whole once in a Release build (built while the fuzzers run, which
# take one processor at a time), so that both build types are built with -Werror and pass.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_WERROR=ON >/dev/null
cmake --build build -j"$jobs"

status=0
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600 || status=1

# ThreadSanitizer: only the tests that carry the "tsan" label are built here.
if grep -rlq '^// ctest-labels:.*\btsan\b' tests 2>/dev/null; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_TSAN=ON -DTARN_BENCH=OFF >/dev/null
  cmake --build build-tsan -j"$jobs"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L tsan --timeout 600 || status=1
fi

# The Release build with the tests (no benchmarks), in the background beside the fuzzers.
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARN_WERROR=ON -DTARN_BENCH=OFF >/dev/null
nice -n 10 cmake --build build-release -j"$jobs" >build-release/build.log 2>&1 &
release_build=$!

# Fuzzers: a few seconds each, seeded from the test kit's writers.
if ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  bash tools/fuzz.sh 5 || status=1
fi

# Each test program once more, whole in one process, in the Release build: no test may depend on
# the ones before it, and every test passes in both build types.
if wait "$release_build"; then
  xvfb-run -a -s "-screen 0 1280x1024x24" bash tools/whole_tests.sh build-release "$jobs" || status=1
else
  echo "the Release build failed:"; grep -E -B2 -A12 'FAILED|error:|warning:' build-release/build.log | head -n 80
  status=1
fi

exit $status

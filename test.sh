#!/usr/bin/env bash
# Set-up, build, and every test: unit tests, window and GPU tests under Xvfb (each case in its own
# process), the ThreadSanitizer pass over the tests labelled "tsan", a short run of each fuzzer,
# and each test program run whole once in a Release build, so that both build types are built
# with -Werror and pass.
# Every build is made before any test runs: the ThreadSanitizer, fuzz and Release builds side by
# side once the main one is done, so that no build's last slow links leave processors idle, and
# the tests (pacing checks among them) run on a machine no build is loading. Each stage's time is
# printed and kept in build/stage_times.txt.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
mkdir -p build
times=build/stage_times.txt
: >"$times"
stage_start=$SECONDS
stage() {
  local line="stage: $1 took $((SECONDS - stage_start)) s (load $(cut -d' ' -f1-3 /proc/loadavg))"
  echo "$line" | tee -a "$times"
  stage_start=$SECONDS
}

bash tools/setup.sh
stage "set-up"

# The builds with debug information carry only line tables (-g1): enough for every sanitizer's
# and debugger's stack trace, at a fraction of the disk that full information takes in some 300
# test programs. A build tree of one's own can take -g as usual.
export TARN_DEBUG_FLAGS="-O2 -g1 -DNDEBUG"
debug_flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="$TARN_DEBUG_FLAGS" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$TARN_DEBUG_FLAGS")
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${debug_flags[@]}" -DTARN_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
stage "main build"

# The other builds, each in its own log; the three share the processors. Each starts no new
# compile while the load is above the processor count, and the two smaller ones take at most half
# the processors, so that the three together never run more than about twice as many compilers.
half=$(((jobs + 1) / 2))
status=0
tsan=0
grep -rlq '^// ctest-labels:.*\btsan\b' tests 2>/dev/null && tsan=1
builds=()
if [ $tsan -eq 1 ]; then
  # ThreadSanitizer: only the tests that carry the "tsan" label are built here.
  mkdir -p build-tsan
  (cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${debug_flags[@]}" -DTARN_TSAN=ON -DTARN_BENCH=OFF >/dev/null &&
    cmake --build build-tsan -j"$half" -- -l"$jobs") >build-tsan/build.log 2>&1 &
  builds+=("$!:build-tsan")
fi
if ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  mkdir -p build-fuzz
  FUZZ_BUILD_JOBS=$half FUZZ_BUILD_LOAD=$jobs bash tools/fuzz.sh --build-only >build-fuzz/build.log 2>&1 &
  builds+=("$!:build-fuzz")
fi
# The Release build with the tests (no benchmarks).
mkdir -p build-release
(cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARN_WERROR=ON -DTARN_BENCH=OFF >/dev/null &&
  cmake --build build-release -j"$jobs" -- -l"$jobs") >build-release/build.log 2>&1 &
builds+=("$!:build-release")
failed_builds=" "
for b in "${builds[@]}"; do
  if ! wait "${b%%:*}"; then
    dir=${b#*:}
    echo "the build in $dir failed:"; grep -E -B2 -A12 'FAILED|error:|warning:' "$dir/build.log" | head -n 80
    failed_builds+="$dir "
    status=1
  fi
done
stage "ThreadSanitizer, fuzz and Release builds"

xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600 || status=1
stage "tests"

if [ $tsan -eq 1 ] && [[ $failed_builds != *" build-tsan "* ]]; then
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L tsan --timeout 600 || status=1
  stage "ThreadSanitizer tests"
fi

# Fuzzers: a few seconds each, seeded from the test kit's writers.
if [ -d build-fuzz/fuzz ] && [[ $failed_builds != *" build-fuzz "* ]]; then
  bash tools/fuzz.sh --run-only 5 || status=1
  stage "fuzzers"
fi

# Each test program once more, whole in one process, in the Release build: no test may depend on
# the ones before it, and every test passes in both build types.
if [[ $failed_builds != *" build-release "* ]]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" bash tools/whole_tests.sh build-release "$jobs" || status=1
  stage "whole test programs (Release)"
fi

exit $status

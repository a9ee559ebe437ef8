#!/usr/bin/env bash
# Set-up, build, and every test: unit tests, window and GPU tests under Xvfb (each case in its own
# process), the ThreadSanitizer pass over the tests labelled "tsan", a short run of each fuzzer,
# and each test program run whole once in a Release build, so that both build types are built
# with -Werror and pass.
# Every build is made before any test runs: the Release, ThreadSanitizer and fuzz builds one after
# another once the main one is done, so that the tests (pacing checks among them) run on a machine
# no build is loading. Each stage's time is printed and kept in build/stage_times.txt.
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

# The other builds, each in its own log, one after another with every processor. Side by side
# they had to be held back (a load limit, half the processors each) so that memory held on a
# smaller machine; and a load limit reads the whole machine's load, so on a shared machine other
# users' work starved them. One at a time, each runs as many compilers as the main build did.
status=0
tsan=0
grep -rlq '^// ctest-labels:.*\btsan\b' tests 2>/dev/null && tsan=1
failed_builds=" "
side_build() {
  local dir=$1
  shift
  mkdir -p "$dir"
  if ! "$@" >"$dir/build.log" 2>&1; then
    echo "the build in $dir failed:"; grep -E -B2 -A12 'FAILED|error:|warning:' "$dir/build.log" | head -n 80
    failed_builds+="$dir "
    status=1
  fi
}
# The Release build with the tests (no benchmarks).
release_build() {
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARN_WERROR=ON -DTARN_BENCH=OFF >/dev/null &&
    cmake --build build-release -j"$jobs"
}
side_build build-release release_build
if [ $tsan -eq 1 ]; then
  # ThreadSanitizer: only the tests that carry the "tsan" label are built here.
  tsan_build() {
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${debug_flags[@]}" -DTARN_TSAN=ON -DTARN_BENCH=OFF >/dev/null &&
      cmake --build build-tsan -j"$jobs"
  }
  side_build build-tsan tsan_build
fi
if ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  side_build build-fuzz env FUZZ_BUILD_JOBS="$jobs" bash tools/fuzz.sh --build-only
fi
stage "ThreadSanitizer, fuzz and Release builds"

# The cases labelled "serial" (checks of pacing that other load upsets) run last, once nothing else
# loads the machine. Among the others each would hold the whole run: CTest starts one only once
# every running case has ended, so most processors waited idle behind the longest case then running.
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24")
"${xvfb[@]}" ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600 -LE serial || status=1
stage "tests (all but the serial ones)"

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
# the ones before it, and every test passes in both build types. The costliest start first, by the
# case times the main build's run just measured.
release=0
[[ $failed_builds != *" build-release "* ]] && release=1
if [ $release -eq 1 ]; then
  TARN_WHOLE_COSTS=build "${xvfb[@]}" bash tools/whole_tests.sh build-release "$jobs" side || status=1
  stage "whole test programs (Release, all but the serial ones)"
fi

# The serial checks, on a machine nothing else loads, one after another: the serial cases each in
# its own process, then the serial programs whole in the Release build. They check pacing and
# windows that other load upsets, so each runs alone.
# A serial program of one case runs just that case in its whole run, so when the Release whole
# runs follow, the case's own CTest run would repeat it and is left out.
lone=()
if [ $release -eq 1 ]; then
  lone_cases=$(ctest --test-dir build --show-only=json-v1 -L serial 2>/dev/null | python3 -c '
import json, os, re, sys
per = {}
for t in json.load(sys.stdin).get("tests", []):
    per.setdefault(os.path.basename((t.get("command") or [""])[0]), []).append(t["name"])
lone = [n[0] for n in per.values() if len(n) == 1]
print("^(" + "|".join(re.escape(n) for n in lone) + ")$" if lone else "")
' || true)
  [ -n "$lone_cases" ] && lone=(-E "$lone_cases")
fi
"${xvfb[@]}" ctest --test-dir build --output-on-failure --timeout 600 -L serial "${lone[@]}" || status=1
if [ $release -eq 1 ]; then
  "${xvfb[@]}" bash tools/whole_tests.sh build-release 1 serial || status=1
fi
stage "serial tests and whole programs, one at a time"

exit $status

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds (default
# 5) from a seed corpus written by its seed program, when it has one.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-5}
# AddressSanitizer records the caller's stack at every allocation and every free (even of a null
# pointer); readers that free a table of thousands of slots spent most of each input there. The
# runs record two frames; a failing input is run once more alone with whole stacks for its report.
fuzz_asan=${ASAN_OPTIONS:-malloc_context_size=2}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"$(nproc)"
status=0
for f in build-fuzz/fuzz/*_fuzz; do
  [ -x "$f" ] || continue
  name=$(basename "$f" _fuzz)
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  if [ -x "build-fuzz/fuzz/${name}_seeds" ]; then
    "build-fuzz/fuzz/${name}_seeds" "$corpus"
  fi
  echo "fuzz: $name for ${secs}s"
  # A single input taking 25 s is a hang, and fails the run like a crash.
  if ! ASAN_OPTIONS=$fuzz_asan "$f" -max_total_time="$secs" -timeout=25 -artifact_prefix="build-fuzz/$name-" -print_final_stats=1 "$corpus" > "build-fuzz/$name.log" 2>&1; then
    echo "fuzz: $name failed"; tail -n 40 "build-fuzz/$name.log"; status=1
    for input in "build-fuzz/$name-"*; do
      [ -f "$input" ] || continue
      echo "fuzz: $input alone, with whole stacks:"
      "$f" -timeout=25 "$input" 2>&1 | tail -n 60
    done
  else
    grep -E 'stat::number_of_executed_units' "build-fuzz/$name.log" || true
  fi
done
exit $status

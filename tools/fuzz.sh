#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds (default
# 5) from a seed corpus written by its seed program, when it has one. The targets run side by side,
# $FUZZ_JOBS at a time (default: the number of processors); each is one process on one processor.
# With --build-only the targets are built and not run; with --run-only they are run from the build
# a --build-only call made.
set -euo pipefail
cd "$(dirname "$0")/.."
build=1
run=1
case ${1:-} in
  --build-only) build=1; run=0; shift ;;
  --run-only) build=0; run=1; shift ;;
esac
secs=${1:-5}
jobs=${FUZZ_JOBS:-$(nproc)}
# AddressSanitizer records the caller's stack at every allocation and every free (even of a null
# pointer); readers that free a table of thousands of slots spent most of each input there. The
# runs record two frames; a failing input is run once more alone with whole stacks for its report.
export fuzz_asan=${ASAN_OPTIONS:-malloc_context_size=2}
export secs
if [ $build -eq 1 ]; then
  # TARN_DEBUG_FLAGS: ./test.sh builds with line tables only, to save disk.
  flags=()
  [ -n "${TARN_DEBUG_FLAGS:-}" ] && flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="$TARN_DEBUG_FLAGS" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$TARN_DEBUG_FLAGS")
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" -DTARN_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build build-fuzz -j"${FUZZ_BUILD_JOBS:-$(nproc)}" ${FUZZ_BUILD_LOAD:+-- -l"$FUZZ_BUILD_LOAD"}
fi
[ $run -eq 1 ] || exit 0

# Runs one target; its summary goes to build-fuzz/<name>.result, its whole output to <name>.log.
fuzz_one() {
  local f=$1 name corpus result
  name=$(basename "$f" _fuzz)
  corpus="build-fuzz/corpus/$name"
  result="build-fuzz/$name.result"
  mkdir -p "$corpus"
  if [ -x "build-fuzz/fuzz/${name}_seeds" ]; then
    "build-fuzz/fuzz/${name}_seeds" "$corpus"
  fi
  # A single input taking 25 s is a hang, and fails the run like a crash.
  if ASAN_OPTIONS=$fuzz_asan "$f" -max_total_time="$secs" -timeout=25 -artifact_prefix="build-fuzz/$name-" \
      -print_final_stats=1 "$corpus" > "build-fuzz/$name.log" 2>&1; then
    echo "fuzz: $name for ${secs}s: $(grep -oE 'number_of_executed_units: [0-9]+' "build-fuzz/$name.log" | grep -oE '[0-9]+') runs" > "$result"
    return 0
  fi
  {
    echo "fuzz: $name failed"; tail -n 40 "build-fuzz/$name.log"
    for input in "build-fuzz/$name-"*; do
      [ -f "$input" ] || continue
      echo "fuzz: $input alone, with whole stacks:"
      "$f" -timeout=25 "$input" 2>&1 | tail -n 60
    done
  } > "$result"
  return 1
}
export -f fuzz_one

targets=()
for f in build-fuzz/fuzz/*_fuzz; do
  [ -x "$f" ] && targets+=("$f")
done
status=0
if [ ${#targets[@]} -gt 0 ]; then
  printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$1"' _ {} || status=1
  for f in "${targets[@]}"; do
    cat "build-fuzz/$(basename "$f" _fuzz).result" 2>/dev/null || { echo "fuzz: $f left no result"; status=1; }
  done
fi
exit $status

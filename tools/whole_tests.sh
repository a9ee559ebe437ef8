#!/usr/bin/env bash
# Runs each test program of a build once whole, every test case in one process, besides CTest's
# one-case-a-process runs: a test that leaves the process otherwise than it found it fails here.
# Programs labelled "window" or "gpu" run one after another (they share one X server); the others
# run side by side. Call it under xvfb-run.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${2:-$(nproc)}
mkdir -p "$build/whole"
plain=()
shared=()
for src in tests/*/*_test.cpp; do
  rel=${src#tests/}
  bin="$build/tests/${rel%%/*}_$(basename "$src" .cpp)"
  [ -x "$bin" ] || continue
  if grep -qE '^// ctest-labels:.*\b(window|gpu)\b' "$src"; then shared+=("$bin"); else plain+=("$bin"); fi
done

run_one() {
  local bin=$1 log
  log="$(dirname "$bin")/../whole/$(basename "$bin").log"
  if "$bin" --gtest_brief=1 >"$log" 2>&1; then return 0; fi
  echo "whole run: $(basename "$bin") failed"
  grep -E -A6 'Failure|FAILED' "$log" | head -n 60
  return 1
}
export -f run_one

status=0
if [ ${#plain[@]} -gt 0 ]; then
  printf '%s\n' "${plain[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {} || status=1
fi
# A window program whose X connection failed (SDL then falls back to its offscreen driver) gets one
# more run; the first failure stays in the output, and a second failure fails the pass.
for bin in "${shared[@]}"; do
  if ! run_one "$bin"; then
    echo "whole run: $(basename "$bin") runs once more"
    run_one "$bin" || status=1
  fi
done
[ $status -eq 0 ] && echo "whole run: ${#plain[@]} + ${#shared[@]} test programs passed"
exit $status

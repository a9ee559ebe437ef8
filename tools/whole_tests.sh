#!/usr/bin/env bash
# Runs each test program of a build once whole, every test case in one process, besides CTest's
# one-case-a-process runs: a test that leaves the process otherwise than it found it fails here.
# Programs labelled "serial" (checks of pacing that other load upsets) run one after another once
# the others are done; the others run side by side, the ones labelled "slow" first. Call it under
# xvfb-run.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${2:-$(nproc)}
mkdir -p "$build/whole"
slow=()
plain=()
serial=()
windows=" "
for src in tests/*/*_test.cpp; do
  rel=${src#tests/}
  bin="$build/tests/${rel%%/*}_$(basename "$src" .cpp)"
  [ -x "$bin" ] || continue
  labels=$(grep -E '^// ctest-labels:' "$src" || true)
  if grep -qE '\bserial\b' <<<"$labels"; then serial+=("$bin")
  elif grep -qE '\bslow\b' <<<"$labels"; then slow+=("$bin")
  else plain+=("$bin"); fi
  if grep -qE '\b(window|gpu)\b' <<<"$labels"; then windows+="$bin "; fi
done

run_one() {
  local bin=$1 log
  log="$(dirname "$bin")/../whole/$(basename "$bin").log"
  if "$bin" --gtest_brief=1 >"$log" 2>&1; then return 0; fi
  echo "whole run: $(basename "$bin") failed"
  grep -E -A6 'Failure|FAILED' "$log" | head -n 60
  return 1
}
# A window program whose X connection failed (SDL then falls back to its offscreen driver) gets one
# more run; the first failure stays in the output, and a second failure fails the pass.
run_program() {
  local bin=$1
  run_one "$bin" && return 0
  case "$whole_windows" in *" $bin "*) ;; *) return 1 ;; esac
  echo "whole run: $(basename "$bin") runs once more"
  run_one "$bin"
}
export -f run_one run_program
export whole_windows="$windows"

status=0
together=("${slow[@]}" "${plain[@]}")
if [ ${#together[@]} -gt 0 ]; then
  printf '%s\n' "${together[@]}" | xargs -P "$jobs" -I{} bash -c 'run_program "$1"' _ {} || status=1
fi
for bin in "${serial[@]}"; do
  run_program "$bin" || status=1
done
[ $status -eq 0 ] && echo "whole run: ${#together[@]} + ${#serial[@]} test programs passed"
exit $status

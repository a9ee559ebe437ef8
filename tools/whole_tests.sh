#!/usr/bin/env bash
# Runs each test program of a build once whole, every test case in one process, besides CTest's
# one-case-a-process runs: a test that leaves the process otherwise than it found it fails here.
# Programs labelled "serial" (checks of pacing that other load upsets) run one after another once
# the others are done; the others run side by side, the ones labelled "slow" first. A third
# argument runs a part only: "side" the side-by-side programs, "serial" the serial ones. Call it
# under xvfb-run.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${2:-$(nproc)}
part=${3:-all}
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
[ "$part" = serial ] && together=()
[ "$part" = side ] && serial=()
# With TARN_WHOLE_COSTS, a build directory whose CTest run measured each case's time, the programs
# that run side by side start costliest first (a program's cost is the sum of its cases'), so the
# run does not end waiting on one long program started late; without it the "slow" ones go first.
if [ ${#together[@]} -gt 0 ] && [ -n "${TARN_WHOLE_COSTS:-}" ] && [ -f "$TARN_WHOLE_COSTS/Testing/Temporary/CTestCostData.txt" ]; then
  mapfile -t together < <(ctest --test-dir "$TARN_WHOLE_COSTS" --show-only=json-v1 2>/dev/null |
    python3 -c '
import json, os, sys
costs = {}
for line in open(sys.argv[1]):
    f = line.split()
    if len(f) == 3:
        costs[f[0]] = float(f[2])
per = {}
for t in json.load(sys.stdin).get("tests", []):
    cmd = t.get("command") or [""]
    name = os.path.basename(cmd[0])
    per[name] = per.get(name, 0.0) + costs.get(t["name"], 0.0)
bins = sys.argv[2:]
for b in sorted(bins, key=lambda b: -per.get(os.path.basename(b), 0.0)):
    print(b)
' "$TARN_WHOLE_COSTS/Testing/Temporary/CTestCostData.txt" "${together[@]}" || printf '%s\n' "${together[@]}")
fi
if [ ${#together[@]} -gt 0 ]; then
  printf '%s\n' "${together[@]}" | xargs -P "$jobs" -I{} bash -c 'run_program "$1"' _ {} || status=1
fi
for bin in "${serial[@]}"; do
  run_program "$bin" || status=1
done
[ $status -eq 0 ] && echo "whole run: ${#together[@]} + ${#serial[@]} test programs passed"
exit $status

#!/usr/bin/env bash
# Set-up, a Release build, and the program run with the given arguments. Set-up and the build talk
# on standard error only (and the build not at all when nothing changed), so that standard output
# carries nothing but the program's own.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/setup.sh >&2
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARN_TESTS=OFF -DTARN_BENCH=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target tarn_a_wimble 2>&1 | { grep -Ev '^(ninja: no work to do|\[0/[0-9]+\] Re-checking globbed directories)' || true; } >&2
exec build-release/bin/tarn_a_wimble "$@"

#!/usr/bin/env bash
# Set-up, a Release build, and the program run with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARN_TESTS=OFF -DTARN_BENCH=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target tarn_a_wimble
exec build-release/bin/tarn_a_wimble "$@"

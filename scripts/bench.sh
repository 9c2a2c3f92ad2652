#!/usr/bin/env bash
# bench.sh: builds Quelmix in release mode with the benchmarks and prints the one results table.
# Exits non-zero when a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-bench
jobs=$(nproc)
if [ "$jobs" -gt 8 ]; then jobs=8; fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELMIX_BUILD_BENCH=ON -DQUELMIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j"$jobs" >/dev/null
exec "$dir/bench/quelmix_bench" "$@"

#!/usr/bin/env bash
# bench.sh [GROUP...]: builds Quelmix in release mode with the benchmarks (into build-bench) and
# prints the one results table: each figure, its baseline measured in the same run on the same
# generated data, the ratio, the goal and whether it is met. Groups: flash, library, image,
# window, port (default: all). Exits non-zero when a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-bench
jobs=$(nproc)
if [ "$jobs" -gt 8 ]; then jobs=8; fi
mkdir -p "$dir"
log="$dir/bench-build.log"
if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELMIX_BUILD_BENCH=ON \
         -DQUELMIX_BUILD_TESTS=OFF && cmake --build "$dir" -j"$jobs"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "bench.sh: the build failed (log above, kept in $log)" >&2
  exit 2
fi
exec "$dir/bench/quelmix_bench" "$@"

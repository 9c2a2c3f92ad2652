#!/usr/bin/env bash
# fuzz.sh [SECONDS_PER_TARGET=60 | --total SECONDS]: builds the libFuzzer targets with clang into
# build-fuzz, writes their seed inputs, runs every target for the given time and prints what each
# one did. --total gives the whole run's fuzzing time instead, shared by the targets, so that a new
# target does not make the run longer.
# Exits non-zero when any target crashed; the input that did it is kept in build-fuzz/crashes/.
# The corpus each target grows is kept in build-fuzz/corpus/ and used again by the next run.
# QUELMIX_FUZZ_JOBS: targets run side by side (default: half the cores, at most 6).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
total=""
if [ "${1:-}" = "--total" ]; then
  total=${2:-}
  seconds=$total
else
  seconds=${1:-60}
fi
case "$seconds" in
  '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS_PER_TARGET | --total SECONDS]" >&2; exit 2 ;;
esac
build=$root/build-fuzz

# clang 14 and its runtimes (libFuzzer, ASan, UBSan), from Debian.
clang_runtime() { ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; }
if ! command -v clang++-14 >/dev/null 2>&1 || ! clang_runtime; then
  echo "Installing clang-14 and libclang-rt-14-dev"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends clang-14 libclang-rt-14-dev
fi

echo "=== building the fuzz targets in build-fuzz"
# A build folder configured with another compiler keeps it: start that one afresh.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja \
  -DQUELMIX_BUILD_FUZZ=ON -DQUELMIX_BUILD_TESTS=OFF -DQUELMIX_WERROR="${QUELMIX_WERROR:-OFF}" >/dev/null
cmake --build "$build" --target fuzz_all -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))"

targets=()
for exe in "$build"/fuzz/fuzz_*; do
  [ -f "$exe" ] && [ -x "$exe" ] && targets+=("$(basename "$exe")")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets were built" >&2
  exit 1
fi

jobs=${QUELMIX_FUZZ_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -lt 1 ] && jobs=1
[ "$jobs" -gt 6 ] && jobs=6
if [ -n "$total" ]; then
  # Targets run in rounds of $jobs; each round gets its share of the whole time.
  rounds=$(( (${#targets[@]} + jobs - 1) / jobs ))
  seconds=$(( total / rounds ))
  [ "$seconds" -lt 10 ] && seconds=10
fi

# The targets' own files go to a folder in memory when there is one, removed at the end.
scratch=$(mktemp -d /dev/shm/quelmix-fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QUELMIX_FUZZ_SCRATCH=$scratch

mkdir -p "$build/crashes" "$build/logs"
run_target() {
  local name=$1 short=${1#fuzz_}
  local seeds=$build/seeds/$short corpus=$build/corpus/$short log=$build/logs/$short.log
  rm -rf "$seeds"
  mkdir -p "$corpus"
  if ! "$build/fuzz/$name" --write-seeds "$seeds" >"$log" 2>&1; then
    echo "99 0" >"$log.result"
    return
  fi
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$build/crashes/$short-")
  [ -f "$root/fuzz/dict/$short.dict" ] && args+=(-dict="$root/fuzz/dict/$short.dict")
  local start end rc=0
  start=$(date +%s)
  "$build/fuzz/$name" "${args[@]}" "$corpus" "$seeds" >"$log" 2>&1 || rc=$?
  end=$(date +%s)
  echo "$rc $((end - start))" >"$log.result"
}

echo "=== fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
running=0
for t in "${targets[@]}"; do
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

# One line per target from its log: time, executions, coverage at start and end, the verdict.
crashed=0
printf '%-14s %7s %12s %10s %8s  %s\n' target seconds executions coverage new result
for t in "${targets[@]}"; do
  short=${t#fuzz_}
  log=$build/logs/$short.log
  read -r rc took <"$log.result"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  [ -z "$execs" ] && execs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#' || true)
  cov_start=$(grep -m1 'INITED' "$log" | grep -o 'cov: [0-9]*' | grep -o '[0-9]*' || true)
  cov_end=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || true)
  units=$(sed -n 's/^stat::new_units_added: *//p' "$log")
  if [ "$rc" -eq 0 ]; then
    result="ok, no crash"
  else
    crashed=1
    artifact=$(grep -o "Test unit written to .*" "$log" | tail -1 | sed 's/Test unit written to //' || true)
    kind=$(grep -m1 -oE 'ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer|UndefinedBehaviorSanitizer)[^(]*|runtime error: .*|invariant broken: .*' "$log" |
      sed 's/ on \(unknown \)\{0,1\}address.*//; s/ *$//' || true)
    result="CRASHED (${kind:-exit $rc}) input: ${artifact:-none}, log: $log"
  fi
  printf '%-14s %7s %12s %10s %8s  %s\n' "$short" "$took" "${execs:-?}" "${cov_start:-?}->${cov_end:-?}" \
    "+${units:-?}" "$result"
done
if [ "$crashed" -ne 0 ]; then
  echo "fuzzing found crashes; inputs are in build-fuzz/crashes/"
  exit 1
fi
echo "fuzzing found no crash"

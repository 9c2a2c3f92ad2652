#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configure and build into DIR. QUELMIX_WERROR=ON in the
# environment makes every warning an error (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja -DQUELMIX_WERROR="${QUELMIX_WERROR:-OFF}" "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"

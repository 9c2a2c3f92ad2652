#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quelmix on its simulated programmer.
# With no display it shows the same job on the command line instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
exec build/src/quelmix --demo "$@"

#!/usr/bin/env bash
# e2e.sh [TEST_BINARY]: the whole program under a real X server. Starts Xvfb on a free display,
# runs the end-to-end test (build/tests/test_system_e2e by default) against it, and stops the server.
# Screenshots of every step go to the build folder's artifacts/e2e/.
# Exit status: the test's; 77 when Xvfb, xdotool or ImageMagick's import is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-build/tests/test_system_e2e}
for tool in Xvfb xdotool import; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "e2e: $tool is not installed (scripts/install-deps.sh installs it)" >&2
    exit 77
  fi
done
if [ ! -x "$binary" ]; then
  echo "e2e: no test binary at $binary (build first: scripts/build.sh build)" >&2
  exit 1
fi

# Xvfb picks a free display itself and writes its number to the pipe.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r -t 30 number <"$fifo" || { echo "e2e: Xvfb did not start" >&2; exit 1; }
echo "e2e: Xvfb on display :$number"

status=0
DISPLAY=":$number" QUELMIX_E2E_DISPLAY=":$number" "$binary" --gtest_filter='EndToEnd.*' || status=$?
exit "$status"

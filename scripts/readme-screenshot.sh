#!/usr/bin/env bash
# readme-screenshot.sh [BINARY]: takes the README's picture of the window again
# (docs/images/main-window.png) with BINARY (build/src/quelmix by default) on the sample ROMs, as a
# user sees it: HOME is /home/user, an empty folder mounted there for this run only, with the
# samples in ~/Games/sample-roms, on the simulated programmer, under Xvfb.
# Needs root (for the mount namespace), Xvfb, xdotool and ImageMagick's import.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != --inside ]; then
  binary=$(realpath "${1:-build/src/quelmix}")
  for tool in Xvfb xdotool import unshare; do
    command -v "$tool" >/dev/null 2>&1 || { echo "readme-screenshot: $tool is not installed" >&2; exit 77; }
  done
  # The mount of /home is seen by this script alone.
  exec unshare --mount --propagation private bash "$0" --inside "$binary" "$PWD/docs/images/main-window.png"
fi
binary=$2
picture=$3

mount -t tmpfs -o size=64m tmpfs /home
export HOME=/home/user
data="$HOME/.local/share/Quelmix"
mkdir -p "$HOME/Games" "$data"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The samples as the demonstration makes them, then where a user keeps games.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$binary" --data-dir "$scratch/made" --demo >/dev/null 2>&1 ||
  { echo "readme-screenshot: the samples could not be made" >&2; exit 1; }
cp -r "$scratch/made/sample-roms" "$HOME/Games/"
printf '[DIRECTORY]\nCurrentDir=%s\n[WINDOWPOS]\nLEFT=0\nTOP=0\nWIDTH=862\nHEIGHT=562\n' \
  "$HOME/Games/sample-roms" >"$data/Quelmix.ini"

fifo="$scratch/display"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
window=""
trap 'kill "$window" "$xvfb" 2>/dev/null || true; rm -rf "$scratch"' EXIT
read -r -t 30 number <"$fifo" || { echo "readme-screenshot: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

"$binary" --data-dir "$data" --port sim >"$scratch/window.log" 2>&1 &
window=$!
id=$(timeout 60 xdotool search --sync --onlyvisible --name '^Quelmix \(V[0-9.]+\)$' | head -1)
[ -n "$id" ] || { echo "readme-screenshot: no window appeared" >&2; cat "$scratch/window.log" >&2; exit 1; }
# The game list is read after the window shows: take pictures until two in a row are the same.
previous=""
for attempt in $(seq 200); do
  import -window "$id" "$scratch/shot.png"
  current=$(md5sum <"$scratch/shot.png")
  [ "$current" = "$previous" ] && [ "$attempt" -gt 10 ] && break
  previous=$current
done
cp "$scratch/shot.png" "$picture"
echo "readme-screenshot: $(identify -format '%wx%h' "$picture") written to $picture"

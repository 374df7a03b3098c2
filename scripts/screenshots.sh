#!/usr/bin/env bash
# Takes the pictures of the window that the README shows (docs/gui-*.png): the main window
# with the demo files, the output options dialog and a running job, on a virtual X server.
# Needs xvfb (installed with apt-get when run as root).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$repo/build/shots}"
if ! command -v xvfb-run >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends xvfb xauth >/dev/null
  else
    echo "screenshots.sh: install xvfb (sudo apt-get install xvfb)" >&2
    exit 1
  fi
fi
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${JOBS:-6}" --target gui_screenshots >/dev/null
# A long input, so the job is still running when its picture is taken: the demo's MP3
# repeated (MPEG audio frames join end to end).
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for _ in $(seq 6000); do cat "$repo/data/demo/music.mp3"; done > "$work/long.mp3"
mkdir -p "$repo/docs"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1100x720x24 -dpi 96" \
  "$build/tests/gui_screenshots" "$repo/docs" "$work/long.mp3"

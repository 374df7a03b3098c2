#!/usr/bin/env bash
# Builds bramel and runs the demo job: the sample media in data/demo (an AVI video with its
# music, commentary, effects, subtitles) become one Matroska file with chapters, out/demo.mkv.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target bramel
mkdir -p out
status=0
build/release/bin/bramel --yes data/demo/demo.x3s || status=$?
if [ "$status" -eq 0 ]; then
  echo "The demo job wrote $(pwd)/out/demo.mkv"
else
  echo "The demo job failed (exit status $status)" >&2
fi
exit "$status"

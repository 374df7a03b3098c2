#!/usr/bin/env bash
# Builds bramel and runs it on the demo script that ships in data/demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target bramel
mkdir -p out
exec build/release/bin/bramel --yes data/demo/demo.x3s

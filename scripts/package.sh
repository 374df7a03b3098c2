#!/usr/bin/env bash
# Builds the Debian package of bramel, bramel-gui and bramel-converter from the Release
# build tree (build/release; built here when it is not yet) and prints its path. Install it
# with: sudo apt install ./build/release/package/bramel_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The tree's own options stay as they were; only a missing tree is configured here.
[ -f build/release/CMakeCache.txt ] ||
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)"
out=$(pwd)/build/release/package
rm -rf "$out"
mkdir -p "$out"
(cd build/release && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || {
  cat "$out/cpack.log" >&2
  exit 1
}
rm -rf "$out/_CPack_Packages"
deb=$(ls "$out"/bramel_*.deb)
echo "$deb"

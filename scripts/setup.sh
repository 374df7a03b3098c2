#!/usr/bin/env bash
# Installs what building, testing and the peer checks need (Debian packages).
set -euo pipefail
pkgs=(cmake ninja-build g++ clang clang-format libclang-rt-14-dev pkg-config git
      libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libpugixml-dev
      qt6-base-dev libgl-dev ffmpeg mkvtoolnix mediainfo hyperfine time python3 python3-jsonschema
      dpkg-dev file man-db)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

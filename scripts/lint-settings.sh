#!/usr/bin/env bash
# Fails when product code spells a settings path ("output/mkv/clusters/size") instead of naming
# its SETTING_ constant: the paths are written once, in core/settingkeys.h. Comments may name
# paths. With arguments it checks those files, else every product folder.
set -uo pipefail
cd "$(dirname "$0")/.."
table=core/settingkeys.h
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(find platform core sources avi matroska subtitles mux app frontends converter \
    -type f \( -name '*.cpp' -o -name '*.h' \) ! -path "$table" 2>/dev/null | sort)
fi
# Every settings path starts with one of the tree's two roots.
if ! awk '{ code = $0; sub(/\/\/.*/, "", code) }
          code ~ /"(input|output)\// { print FILENAME ":" FNR ":" $0; found = 1 }
          END { exit found ? 1 : 0 }' "${files[@]}"; then
  echo "lint-settings: the lines above spell a settings path; name its SETTING_ key from $table"
  exit 1
fi
echo "lint-settings: ok (${#files[@]} files)"

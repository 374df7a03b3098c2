#!/usr/bin/env bash
# Fails when product code names a user-visible text by its bare number instead of its TXT_
# constant (core/texts.h). With arguments it checks those files, else every product folder.
set -uo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(find platform core sources avi matroska subtitles mux app frontends converter \
    -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
fi
call='\b(GetText|FormatText|T|M)\('
patterns=(
  "${call}[[:space:]]*[0-9]"                          # GetText(112)
  "${call}[^;]*[?:][[:space:]]*[0-9]{3,}\b"           # GetText(on ? 1557 : 1558)
  '\b[0-9]{3,}[[:space:]]*,[[:space:]]*MSG_'         # Message(text, 106, MSG_ERROR)
  '\b(Check|OpenBit)\([^,()]+,[[:space:]]*[0-9]+,[[:space:]]*[0-9]'  # option dialog controls
  '\bLabel\([^,()]+,[[:space:]]*[0-9]'
)
found=0
for p in "${patterns[@]}"; do
  if grep -nHE "$p" "${files[@]}"; then found=1; fi
done
# Every named text has an English wording (a missing one shows as "<number> not found").
if [ $# -eq 0 ]; then
  for n in $(grep -oE '^  TXT_[A-Z0-9_]+ = [0-9]+' core/texts.h | grep -oE '[0-9]+$'); do
    if ! grep -qx "$n" data/lang/English.lng; then
      echo "core/texts.h: text $n has no English wording in data/lang/English.lng"
      found=1
    fi
  done
fi
if [ "$found" -ne 0 ]; then
  echo "lint-texts: the lines above name a text by its number; give it a TXT_ name in core/texts.h"
  exit 1
fi
echo "lint-texts: ok (${#files[@]} files)"

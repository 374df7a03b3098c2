#!/usr/bin/env bash
# Fails when a line of C++ changed since .clang-format came in does not follow it. Older lines
# are left as they are, also in a file that moved; each change formats only its own lines. The
# base is the last commit that changed .clang-format, so the check needs the history.
#   scripts/lint-format.sh          check the lines changed since the base (commits and working tree)
#   scripts/lint-format.sh --fix    format those lines in the working tree
set -uo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "lint-format: clang-format not found (Debian package clang-format)"
  exit 1
fi
if ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "lint-format: not a git checkout: no changed lines to check"
  exit 1
fi
base=$(git log -1 --format=%H -- .clang-format 2>/dev/null)
shallow=$(git rev-parse --git-path shallow)
if [ -z "$base" ] || { [ -f "$shallow" ] && grep -qx "$base" "$shallow"; }; then
  # A shallow clone cuts the history at a commit that then seems to add every file.
  echo "lint-format: the commit that brought .clang-format is not in this clone's history" \
    "(a shallow clone? git fetch --unshallow)"
  exit 1
fi
fix=0
[ "${1:-}" = "--fix" ] && fix=1

# "FILE<tab>--lines=A:B ..." for each C++ file with lines added or changed since the base. Moves
# are followed (-M); a hunk that only removes lines checks the line it leaves behind.
changed=$(git diff -M -U0 --no-color --no-ext-diff --diff-filter=AMR "$base" -- '*.cpp' '*.h' | awk '
  /^\+\+\+ b\// { f = substr($0, 7); next }
  /^@@ / {
    match($0, /\+[0-9]+(,[0-9]+)?/)
    n = split(substr($0, RSTART + 1, RLENGTH - 1), p, ",")
    start = p[1] + 0; count = n > 1 ? p[2] + 0 : 1
    if (count == 0) count = 1
    if (start > 0) lines[f] = lines[f] " --lines=" start ":" (start + count - 1)
  }
  END { for (f in lines) print f "\t" lines[f] }' | sort)
[ "${PIPESTATUS[0]}" -eq 0 ] || { echo "lint-format: git diff against ${base:0:12} failed"; exit 1; }

off=()
formatted=$(mktemp)
trap 'rm -f "$formatted"' EXIT
while IFS=$'\t' read -r file lines; do
  [ -n "$file" ] || continue
  # shellcheck disable=SC2086  # one word per range
  if [ "$fix" -eq 1 ]; then
    clang-format -i $lines "$file" || exit 1
  elif ! clang-format $lines "$file" >"$formatted"; then
    echo "lint-format: clang-format failed on $file"
    exit 1
  elif ! diff -u --label "a/$file" --label "b/$file" "$file" "$formatted"; then
    off+=("$file")
  fi
done <<<"$changed"

if [ "$fix" -eq 1 ]; then
  echo "lint-format: formatted the lines changed since ${base:0:12}"
elif [ ${#off[@]} -gt 0 ]; then
  echo
  echo "lint-format: lines changed since ${base:0:12} do not follow .clang-format in:"
  printf '  %s\n' "${off[@]}"
  echo "format them with: bash scripts/lint-format.sh --fix   (before a commit: git clang-format)"
  exit 1
else
  echo "lint-format: ok (lines changed since ${base:0:12})"
fi

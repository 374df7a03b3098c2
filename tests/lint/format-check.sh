#!/usr/bin/env bash
# scripts/lint-format.sh in a scratch repository: lines older than .clang-format pass as they
# are (also in a file that moved), a changed line that is off fails and is named with its file,
# and --fix mends only the changed lines.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" && git init -q && git config user.email t@t && git config user.name t || exit 1
fail() { echo "format-check: $1"; echo "$out"; exit 1; }
mkdir scripts && cp "$root/scripts/lint-format.sh" scripts/
printf 'int  old( ){return 1;}\n' >old.cpp
printf 'int  kept( ){return 0;}\n' >kept.h
git add -A && git commit -qm old
cp "$root/.clang-format" . && git add .clang-format && git commit -qm style
git mv kept.h moved.h
out=$(bash scripts/lint-format.sh 2>&1) || fail "lines older than .clang-format are checked"
printf 'int  old( ){return 1;}\nint  added( ){return 2;}\n' >old.cpp
printf 'int  fresh( ){return 3;}\n' >fresh.h && git add fresh.h
out=$(bash scripts/lint-format.sh 2>&1) && fail "changed lines that are off pass"
grep -qx '  old.cpp' <<<"$out" && grep -qx '  fresh.h' <<<"$out" || fail "the files are not named"
grep -q 'moved.h' <<<"$out" && fail "a moved file's old lines are checked"
git commit -qam changes
out=$(bash scripts/lint-format.sh 2>&1) && fail "committed lines that are off pass"
out=$(bash scripts/lint-format.sh --fix 2>&1) || fail "--fix fails"
[ "$(cat old.cpp)" = $'int  old( ){return 1;}\nint added() { return 2; }' ] ||
  fail "--fix touches more than the changed lines: $(cat old.cpp)"
out=$(bash scripts/lint-format.sh 2>&1) || fail "formatted lines fail"
echo "format-check: ok"

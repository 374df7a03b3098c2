#!/usr/bin/env bash
# Builds and runs every test: the suite, the suite under ASan+UBSan, the tests of the threaded
# libraries under ThreadSanitizer, and each fuzzer briefly. The builds are the presets of
# CMakePresets.json, so a developer's tree is the one CI tests.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
jobs=$(nproc)
# Fewer cores run fewer fuzzers at once: a shorter run each keeps the whole script within budget.
fuzz_seconds=${FUZZ_SECONDS:-$(( jobs >= 4 ? 20 : 10 ))}
status=0
started=$SECONDS
# Each phase's time, so a slow machine shows where its budget went.
phase() { echo "== $1 (at $((SECONDS - started))s)"; }
passed=0
failed=0

# Runs ctest with a test preset (its build dir, environment and time limit) and adds its
# counts to the totals.
run_ctest() {
  local preset=$1 log
  log=$(mktemp)
  ctest --preset "$preset" -j"$jobs" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  if [ -n "$line" ]; then
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  if [ "$rc" -ne 0 ] || [ -z "$line" ]; then
    status=1
    [ -z "$line" ] && failed=$((failed + 1))
  fi
  rm -f "$log"
}

# A lint of product code, proven first to report every line of its own failing sample.
run_lint() {
  local script=$1 sample=$2
  if [ "$(bash "$script" "$sample" | grep -c "^$sample:")" -ne "$(grep -c '^  ' "$sample")" ]; then
    echo "$(basename "$script" .sh): misses lines of $sample"
    status=1
    failed=$((failed + 1))
  elif bash "$script"; then
    passed=$((passed + 1))
  else
    status=1
    failed=$((failed + 1))
  fi
}

phase "texts by name"
run_lint scripts/lint-texts.sh tests/lint/bare-texts.txt

phase "settings by key"
run_lint scripts/lint-settings.sh tests/lint/settings-paths.txt

phase "format of changed lines"
if bash scripts/lint-format.sh; then
  passed=$((passed + 1))
else
  status=1
  failed=$((failed + 1))
fi

phase "build and test"
cmake --preset release >/dev/null && cmake --build --preset release -j"$jobs" || exit 1
run_ctest release

phase "package"
# The Debian package from the Release tree (no build of its own), checked unpacked into a
# scratch root: one count per check of scripts/check-package.sh.
pkg_log=$(mktemp)
if bash scripts/package.sh >"$pkg_log" 2>&1 && deb=$(tail -n 1 "$pkg_log") && [ -f "$deb" ]; then
  bash scripts/check-package.sh "$deb" | tee "$pkg_log"
  pkg_rc=${PIPESTATUS[0]}
  pkg_ok=$(grep -c '^package .*: ok$' "$pkg_log")
  pkg_bad=$(grep -c '^package .*: FAILED$' "$pkg_log")
  passed=$((passed + pkg_ok))
  failed=$((failed + pkg_bad))
  if [ "$pkg_rc" -ne 0 ]; then
    status=1
    [ "$pkg_bad" -eq 0 ] && failed=$((failed + 1))
  fi
else
  tail -n 40 "$pkg_log"
  echo "package: FAILED to build"
  status=1
  failed=$((failed + 1))
fi
rm -f "$pkg_log"

phase "sanitizers"
# Built with clang: a second compiler's warnings, and its UBSan checks float casts as well.
cmake --preset asan >/dev/null && cmake --build --preset asan -j"$jobs" || exit 1
run_ctest asan

phase "threads"
# The tests of the threaded libraries (and the program they run) built with ThreadSanitizer.
# Its reports go to build/tsan/reports (the children's too, whatever their exit status says):
# each one counts as a failure.
cmake --preset tsan >/dev/null && cmake --build --preset tsan -j"$jobs" || exit 1
rm -rf build/tsan/reports
run_ctest tsan
races=$(find build/tsan/reports -type f 2>/dev/null | sort)
if [ -n "$races" ]; then
  for r in $races; do
    echo "== ThreadSanitizer report $r"
    cat "$r"
  done
  status=1
  failed=$((failed + $(wc -l <<<"$races")))
fi

phase "fuzzers (${fuzz_seconds}s each, ${jobs} at a time)"
cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j"$jobs" || exit 1
mkdir -p build/fuzz/artifacts build/fuzz/logs
# Undefined behaviour must fail a fuzz run: a target that overflows (an integer, a float cast)
# on purpose must fail.
for canary in overflow float-cast; do
  if build/fuzz/fuzzcheck/ub_canary tests/fuzzcheck/$canary >build/fuzz/logs/ub_canary.log 2>&1 ||
     ! grep -q "runtime error" build/fuzz/logs/ub_canary.log; then
    echo "fuzz build: undefined behaviour ($canary) does not fail a run"
    status=1
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
done
# The dictionaries (tests/fuzz/dictionaries, made by tests/gen/fuzz.sh) of each target: the
# tokens its parsers look for, so that short runs get past the first comparisons.
fuzz_dicts() {
  case $1 in
    fuzz_ac3 | fuzz_adts | fuzz_dts | fuzz_mpa | fuzz_ogg) echo audio ;;
    fuzz_avireader | fuzz_avirepair | fuzz_m2f2 | fuzz_wav) echo riff ;;
    fuzz_inforeport) echo riff ebml ;;
    fuzz_mkvreader) echo ebml ;;
    fuzz_mp4reader) echo mp4 ;;
    fuzz_probe) echo riff ebml mp4 audio subtitles ;;
    fuzz_script | fuzz_options) echo script subtitles ;;
    fuzz_subtitles | fuzz_converter | fuzz_chapterxml) echo subtitles ;;
  esac
}
run_fuzzer() {
  local f=$1 secs=$2 name corpus seeds=() dict=() d
  name=$(basename "$f")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus" build/fuzz/dicts
  [ -d "tests/fuzz/$name" ] && seeds=("tests/fuzz/$name")
  if [ -n "$(fuzz_dicts "$name")" ]; then
    for d in $(fuzz_dicts "$name"); do cat "tests/fuzz/dictionaries/$d.dict"; done >build/fuzz/dicts/"$name".dict
    dict=(-dict=build/fuzz/dicts/"$name".dict)
  fi
  if "$f" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=65536 "${dict[@]}" \
       -artifact_prefix=build/fuzz/artifacts/"$name"- "$corpus" "${seeds[@]}" \
       >build/fuzz/logs/"$name".log 2>&1; then
    echo "fuzz $name: ok"
  else
    echo "fuzz $name: FAILED"
    tail -n 40 build/fuzz/logs/"$name".log
    return 1
  fi
}
export -f fuzz_dicts run_fuzzer
fuzzers=$(find build/fuzz/fuzz -maxdepth 1 -type f -executable | sort)
nfuzz=$(wc -w <<<"$fuzzers")
if [ -n "$fuzzers" ]; then
  if printf '%s\n' $fuzzers | xargs -P "$jobs" -I{} bash -c 'run_fuzzer "$@"' _ {} "$fuzz_seconds"; then
    passed=$((passed + nfuzz))
  else
    status=1
    nbad=$(grep -c . <(grep -l "ERROR\|crash\|deadly" build/fuzz/logs/*.log 2>/dev/null) || true)
    [ "$nbad" -eq 0 ] && nbad=1
    failed=$((failed + nbad))
    passed=$((passed + nfuzz - nbad))
  fi
fi

phase "done"
echo "tests: $passed passed, $failed failed"
exit $status

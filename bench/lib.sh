# Shared pieces of the benchmark scripts: building a target, timing commands and their memory.
# Source it from a script in bench/.
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# bench_build BUILD_DIR TARGET...: a Release build with the benchmarks, made only when one of
# the targets is missing. BENCH_QT=ON builds the window front ends too.
bench_build() {
  local build=$1 t missing=
  shift
  for t in "$@"; do
    [ -x "$build/bench/$t" ] || [ -x "$build/bin/$t" ] || missing=1
  done
  [ -z "$missing" ] && return 0
  cmake -S "$bench_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRAMEL_BENCHMARKS=ON \
    -DBRAMEL_TESTS=OFF -DBRAMEL_QT="${BENCH_QT:-OFF}" >/dev/null
  cmake --build "$build" --target "$@" >/dev/null
}

# best_ms RUNS CMD...: the fastest wall time of RUNS runs, in milliseconds.
best_ms() {
  local runs=$1 best=999999999 t0 ms
  shift
  for _ in $(seq "$runs"); do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    ms=$(( ($(date +%s%N) - t0) / 1000000 ))
    [ "$ms" -lt "$best" ] && best=$ms
  done
  echo "$best"
}

# measure CMD...: "seconds peak_rss_kib" of one run, from /usr/bin/time.
measure() {
  local log t0 t1 rss
  log=$(mktemp)
  t0=$(date +%s.%N)
  /usr/bin/time -v "$@" >/dev/null 2>"$log"
  t1=$(date +%s.%N)
  rss=$(awk -F: '/Maximum resident/ {gsub(/ /,"",$2); print $2}' "$log")
  rm -f "$log"
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.4f", b-a}') $rss"
}

# ratio A B [FLOOR]: B / A with one decimal; A is taken as at least FLOOR (default 1e-6).
ratio() { awk -v a="$1" -v b="$2" -v f="${3:-0.000001}" 'BEGIN { if (a < f) a = f; printf "%.1f", b / a }'; }

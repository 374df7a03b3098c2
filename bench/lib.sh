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

# Timing commands side by side: NAMES and CMDS are arrays of the same length, CLEAN a command
# run before every timed run and outside its timing (deleting the outputs). rotate_medians
# RUNS runs every command RUNS times, each round in an order rotated by one, and prints
# "NAME MEDIAN_SECONDS" lines. Commands run through eval with their output discarded; one
# that fails prints "NAME failed".
rotate_medians() {
  local runs=$1 n=${#NAMES[@]} r k i t0 t1
  local -A times=()
  for ((r = 0; r < runs; r++)); do
    for ((k = 0; k < n; k++)); do
      i=$(( (k + r) % n ))
      eval "${CLEAN:-:}" >/dev/null 2>&1
      t0=$EPOCHREALTIME
      if eval "${CMDS[i]}" >/dev/null 2>&1; then
        t1=$EPOCHREALTIME
        times[$i]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.6f", b-a}') "
      else
        times[$i]+="failed "
      fi
    done
  done
  eval "${CLEAN:-:}" >/dev/null 2>&1
  for ((i = 0; i < n; i++)); do
    # shellcheck disable=SC2086
    printf '%s %s\n' "${NAMES[i]}" "$(printf '%s\n' ${times[$i]} | sort -g | awk '
      /failed/ {bad=1} {v[NR]=$1} END {
        if (bad || NR == 0) { print "failed"; exit }
        printf "%.4f", (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2 }')"
  done
}

# bench_loop_copy CLIP SIZE OUT: the clip repeated by stream copy to about SIZE bytes.
bench_loop_copy() {
  local clip=$1 size=$2 out=$3
  [ -s "$out" ] && return 0
  local loops=$(( size / $(stat -c %s "$clip") ))
  ffmpeg -v error -y -stream_loop "$loops" -i "$clip" -map 0 -c copy "$out"
}

# bench_repeat PIECE COUNT OUT: frames that concatenate (MPEG audio without a Xing frame or
# tags, AC3, ADTS) repeated COUNT times.
bench_repeat() {
  [ -s "$3" ] && return 0
  : > "$3.part"
  for _ in $(seq "$2"); do cat "$1" >> "$3.part"; done
  mv "$3.part" "$3"
}

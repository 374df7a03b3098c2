#!/usr/bin/env bash
# Reads a generated 100 000-entry SRT file and renders it back with bench_subtitles and, in
# the same run, with ffmpeg (ffmpeg -v error -i big.srt -f srt -); prints times and ratios,
# then the in-process benchmarks.
# Usage: bench/subtitles.sh [build-dir]   (default build/bench-subtitles; built here if missing)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=${1:-$bench_root/build/bench-subtitles}
runs=${RUNS:-5}
bench_build "$build" bench_subtitles
exe=$build/bench/bench_subtitles
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing"; exit 1; }

work=$(mktemp -d /tmp/bramel-bench-subtitles.XXXXXX)
trap 'rm -rf "$work"' EXIT
awk -v n=100000 'BEGIN {
  for (i = 0; i < n; i++) {
    b = i * 1500; e = b + 1200;
    printf "%d\r\n%02d:%02d:%02d,%03d --> %02d:%02d:%02d,%03d\r\nSubtitle line number %d\r\nsecond line\r\n\r\n",
      i + 1, int(b / 3600000), int(b / 60000) % 60, int(b / 1000) % 60, b % 1000,
      int(e / 3600000), int(e / 60000) % 60, int(e / 1000) % 60, e % 1000, i;
  }
}' > "$work/big.srt"
echo "input: $(wc -c <"$work/big.srt") bytes, 100000 entries; best of $runs runs"


"$exe" --roundtrip "$work/big.srt" > "$work/ours.srt"
cmp -s "$work/big.srt" "$work/ours.srt" && echo "rendering equals the input byte for byte"
ours=$(best_ms "$runs" "$exe" --roundtrip "$work/big.srt")
peer=$(best_ms "$runs" ffmpeg -nostdin -v error -i "$work/big.srt" -f srt -)
printf "%-44s %6s ms\n" "bench_subtitles --roundtrip big.srt" "$ours"
printf "%-44s %6s ms\n" "ffmpeg -v error -i big.srt -f srt -" "$peer"
echo "speed-up over ffmpeg: $(ratio "$ours" "$peer" 1)x"
"$exe" --benchmark_min_time=0.2

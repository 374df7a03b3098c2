#!/usr/bin/env bash
# Reads every frame of a 1-hour ADTS AAC file with our AAC source and with ffmpeg
# (-c copy to the null muxer), both from the page cache, and prints the ratio.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build="${BUILD_DIR:-$bench_root/build-bench}"
file="${TMPDIR:-/tmp}/bramel-bench-1h.aac"
short="${TMPDIR:-/tmp}/bramel-bench-5min.aac"

bench_build "$build" audio2_bench
make_aac() { # seconds file
  [ -s "$2" ] || ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$1" \
    -ac 2 -c:a aac -b:a 128k -f adts "$2"
}
make_aac 3600 "$file"
make_aac 300 "$short"
cat "$file" "$short" >/dev/null   # into the page cache

now_ms() { date +%s%3N; }
best_ffmpeg=""
for i in 1 2 3; do
  t0=$(now_ms)
  ffmpeg -nostdin -v error -i "$file" -c copy -f null -
  t=$(( $(now_ms) - t0 ))
  if [ -z "$best_ffmpeg" ] || [ "$t" -lt "$best_ffmpeg" ]; then best_ffmpeg=$t; fi
done

run_ours() { # file -> "ms frames peak_rss_kb rss_growth_kb"
  BRAMEL_BENCH_AAC="$1" "$build/bench/audio2_bench" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR==1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
             $1 ~ /_min"?$/ || $1 ~ /_mean"?$/ { if ($1 ~ /_mean/) { ms = $col["real_time"];
               fr = $col["\"frames\""]; pk = $col["\"peak_rss_kb\""]; gr = $col["\"rss_growth_kb\""] } }
             END { printf "%.1f %d %d %d\n", ms, fr, pk, gr }'
}
read -r ours frames peak growth < <(run_ours "$file")
read -r ours5 frames5 peak5 growth5 < <(run_ours "$short")

echo "file: $file ($(du -h "$file" | cut -f1), $frames frames)"
printf "ours   (AACSOURCE, all frames): %8.1f ms   peak RSS %d KiB, growth %d KiB\n" "$ours" "$peak" "$growth"
printf "ffmpeg (-c copy -f null, best of 3): %5d ms\n" "$best_ffmpeg"
awk -v a="$best_ffmpeg" -v b="$ours" 'BEGIN { printf "speed-up: %.1fx (target >= 3x)\n", a / b }'
printf "memory: 5-min file peak RSS %d KiB vs 1-hour %d KiB\n" "$peak5" "$peak"

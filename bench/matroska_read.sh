#!/usr/bin/env bash
# Reads every block of a >= 1 GiB Matroska file (AC3 at 640 kbit/s, one frame per
# SimpleBlock; the same audio laced; and as a live stream with a Segment and Clusters of
# unknown size) with our reader and with
# "ffmpeg -map 0 -c copy -f null", from the page cache, and prints time and memory ratios.
# Inputs are generated into /tmp: a 5-minute AC3 piece repeated (AC3 frames concatenate),
# muxed by mkvmerge.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build="${BUILD:-$bench_root/build-bench}"
work="${TMPDIR:-/tmp}/bramel-bench-mkvread"
mkdir -p "$work"
reader="$build/bench/bramel_mkvread"
bench_build "$build" bramel_mkvread

if [ ! -s "$work/unlaced.mkv" ] || [ ! -s "$work/laced.mkv" ]; then
  ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=300" \
    -ac 2 -c:a ac3 -b:a 640k -f ac3 "$work/piece.ac3"
  : > "$work/long.ac3"
  for _ in $(seq 45); do cat "$work/piece.ac3" >> "$work/long.ac3"; done
  mkvmerge -q --disable-lacing -o "$work/unlaced.mkv" "$work/long.ac3"
  mkvmerge -q -o "$work/laced.mkv" "$work/long.ac3"
  rm -f "$work/piece.ac3" "$work/long.ac3"
fi
if [ ! -s "$work/live.mkv" ]; then
  ffmpeg -v error -y -i "$work/unlaced.mkv" -map 0 -c copy -f matroska - > "$work/live_src.mkv"
  # Every Cluster and the Segment rewritten with the 8-byte unknown size.
  python3 "$bench_root/tests/gen/unknown_sizes.py" "$work/live_src.mkv" "$work/live.mkv"
  rm -f "$work/live_src.mkv"
fi

printf "%-13s %8s %10s %10s %8s %12s %12s\n" file MiB ours_s ffmpeg_s speedup ours_rss_kb ffmpeg_rss_kb
for file in "$work/unlaced.mkv" "$work/laced.mkv" "$work/live.mkv"; do
  cat "$file" > /dev/null  # page cache
  best_o=999999; best_f=999999; rss_o=0; rss_f=0
  for _ in 1 2 3; do
    read -r t r < <(measure "$reader" "$file")
    awk -v a="$t" -v b="$best_o" 'BEGIN{exit !(a<b)}' && best_o=$t
    [ "$r" -gt "$rss_o" ] && rss_o=$r
    read -r t r < <(measure ffmpeg -v error -i "$file" -map 0 -c copy -f null -)
    awk -v a="$t" -v b="$best_f" 'BEGIN{exit !(a<b)}' && best_f=$t
    [ "$r" -gt "$rss_f" ] && rss_f=$r
  done
  printf "%-13s %8d %10.3f %10.3f %7.1fx %12d %12d\n" "$(basename "$file")" \
    "$(( $(stat -c %s "$file") / 1048576 ))" "$best_o" "$best_f" \
    "$(ratio "$best_o" "$best_f")" "$rss_o" "$rss_f"
  "$reader" "$file"
done

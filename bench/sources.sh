#!/usr/bin/env bash
# Reads every frame of a 2-hour MP3 and a 1-hour AC3 with our sources and with
# "ffmpeg -c copy -f null" from the page cache, and prints time and memory ratios.
# Inputs are generated into /tmp (5-minute pieces, repeated: frames concatenate).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build="${BUILD:-$bench_root/build-bench}"
work="${TMPDIR:-/tmp}/bramel-bench-sources"
mkdir -p "$work"
reader="$build/bench/bramel_readframes"
bench_build "$build" bramel_readframes

make_long() {  # piece-args... ; $1 = output, $2 = repeats, rest = ffmpeg output options
  local out=$1 reps=$2; shift 2
  [ -s "$out" ] && return
  ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=300" "$@" "$work/piece"
  : > "$out"
  for _ in $(seq "$reps"); do cat "$work/piece" >> "$out"; done
  rm -f "$work/piece"
}
make_long "$work/2h.mp3" 24 -ac 2 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3
make_long "$work/1h.ac3" 12 -ac 2 -c:a ac3 -b:a 448k -f ac3

printf "%-8s %10s %10s %8s %12s %12s\n" file ours_s ffmpeg_s speedup ours_rss_kb ffmpeg_rss_kb
for item in "mpa:$work/2h.mp3" "ac3:$work/1h.ac3"; do
  kind=${item%%:*}; file=${item#*:}
  cat "$file" > /dev/null  # page cache
  best_o=999999; best_f=999999; rss_o=0; rss_f=0
  for _ in 1 2 3; do
    read -r t r < <(measure "$reader" "$kind" "$file")
    awk -v a="$t" -v b="$best_o" 'BEGIN{exit !(a<b)}' && best_o=$t; rss_o=$r
    read -r t r < <(measure ffmpeg -v error -i "$file" -c copy -f null -)
    awk -v a="$t" -v b="$best_f" 'BEGIN{exit !(a<b)}' && best_f=$t; rss_f=$r
  done
  printf "%-8s %10.3f %10.3f %7.1fx %12d %12d\n" "$(basename "$file")" "$best_o" "$best_f" \
    "$(ratio "$best_o" "$best_f")" "$rss_o" "$rss_f"
done
"$reader" mpa "$work/2h.mp3"
"$reader" ac3 "$work/1h.ac3"

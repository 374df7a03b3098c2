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
  python3 - "$work/live_src.mkv" "$work/live.mkv" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
def vint(b, i):
    n = 1
    while not (b[i] & (0x80 >> (n - 1))):
        n += 1
    v = b[i] & (0xFF >> n)
    for k in range(1, n):
        v = (v << 8) | b[i + k]
    return v, n
def idlen(b, i):
    n = 1
    while not (b[i] & (0x80 >> (n - 1))):
        n += 1
    return n
unknown = b'\x01\xff\xff\xff\xff\xff\xff\xff'
with open(sys.argv[2], 'wb') as out:
    n = idlen(data, 0); size, sl = vint(data, n)
    out.write(data[:n + sl + size]); i = n + sl + size
    n = idlen(data, i); size, sl = vint(data, i + n)
    out.write(data[i:i + n] + unknown); i += n + sl
    while i < len(data):
        n = idlen(data, i); size, sl = vint(data, i + n)
        body = memoryview(data)[i + n + sl:i + n + sl + size]
        out.write(data[i:i + n]); out.write(unknown if data[i:i + n] == b'\x1f\x43\xb6\x75' else data[i + n:i + n + sl])
        out.write(body); i += n + sl + size
PY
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

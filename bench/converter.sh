#!/usr/bin/env bash
# Converts a generated 50 000-event ASS file with bramel-converter and, in the same run,
# has ffmpeg read and rewrite it (ffmpeg -v error -i big.ass -f ass -); prints times and ratios.
# Usage: bench/converter.sh [build-dir]   (default build/release; built here if missing)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=${1:-$bench_root/build/release}
runs=${RUNS:-5}
BENCH_QT=ON bench_build "$build" bramel-converter
exe=$build/bin/bramel-converter
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing"; exit 1; }

work=$(mktemp -d /tmp/bramel-bench-converter.XXXXXX)
trap 'rm -rf "$work"' EXIT
gen() {
awk -v n="$1" 'BEGIN {
  printf "[Script Info]\r\nTitle: bench\r\nScriptType: v4.00+\r\n\r\n[V4+ Styles]\r\n";
  printf "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\r\n";
  printf "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1\r\n\r\n";
  printf "[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";
  for (i = 0; i < n; i++) {
    b = i * 150; e = b + 120;
    printf "Dialogue: 0,%d:%02d:%02d.%02d,%d:%02d:%02d.%02d,Default,,0,0,0,,Subtitle line number %d, with a comma and {\\i1}some{\\i0} markup\r\n",
      int(b / 360000), int(b / 6000) % 60, int(b / 100) % 60, b % 100,
      int(e / 360000), int(e / 6000) % 60, int(e / 100) % 60, e % 100, i;
  }
}'
}
gen 50000 > "$work/big.ass"
echo "input: $(wc -c <"$work/big.ass") bytes, 50000 events; best of $runs runs"


export QT_QPA_PLATFORM=offscreen  # the window build runs its command-line frame headless
ours=$(best_ms "$runs" "$exe" "$work/big.ass")
[ -s "$work/big.xsu" ] || { echo "bramel-converter wrote nothing"; exit 1; }
peer=$(best_ms "$runs" ffmpeg -nostdin -v error -i "$work/big.ass" -f ass -)
back=$(best_ms "$runs" "$exe" "$work/big.xsu")
peer_back=$(best_ms "$runs" ffmpeg -nostdin -v error -i "$work/big.ass" -f ass -)
printf "%-44s %6s ms\n" "bramel-converter big.ass (-> xsu)" "$ours"
printf "%-44s %6s ms\n" "ffmpeg -v error -i big.ass -f ass -" "$peer"
printf "%-44s %6s ms\n" "bramel-converter big.xsu (-> ass)" "$back"
printf "%-44s %6s ms\n" "ffmpeg again (same run)" "$peer_back"
echo "speed-up over ffmpeg: $(ratio "$ours" "$peer" 1)x (to xsu), $(ratio "$back" "$peer_back" 1)x (to ass)"

# Peak memory: the converter streams, so it stays flat as the file grows.
if [ -x /usr/bin/time ]; then
  rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
  gen 200000 > "$work/huge.ass"
  printf "peak RSS KiB: bramel-converter %s (6 MB file), %s (24 MB file); ffmpeg %s (6 MB file)\n" \
    "$(rss "$exe" "$work/big.ass")" "$(rss "$exe" "$work/huge.ass")" \
    "$(rss ffmpeg -nostdin -v error -i "$work/big.ass" -f ass -)"
fi

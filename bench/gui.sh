#!/usr/bin/env bash
# The same job from both front ends: the 2-hour MP3 of bench/mux.sh muxed into a Matroska
# audio file by the console program and by the window (bramel-gui on the offscreen
# platform, the script on its command line, CLOSEAPP 1 so it ends with the job). Prints
# wall time (hyperfine, mean of RUNS) and peak memory (/usr/bin/time -v) side by side, and
# checks that both outputs hold the same frames. Target: the window adds nothing to the
# job beyond its own start (a few tens of ms and the toolkit's memory).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build="${BUILD:-$bench_root/build-bench-gui}"
work="${TMPDIR:-/tmp}/bramel-bench-mux"
runs="${RUNS:-5}"
mkdir -p "$work/home"
BENCH_QT=ON bench_build "$build" bramel bramel-gui
for tool in hyperfine ffmpeg ffprobe python3; do
  command -v "$tool" >/dev/null || { echo "bench/gui.sh: $tool is missing" >&2; exit 2; }
done
in="$work/long.mp3"
if [ ! -s "$in" ]; then
  # As bench/mux.sh makes it: one minute repeated, MPEG audio frames join end to end.
  ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=60" -ac 2 \
    -c:a libmp3lame -b:a 192k -write_xing 0 -id3v2_version 0 "$work/piece.mp3"
  : > "$in"
  for _ in $(seq 120); do cat "$work/piece.mp3" >> "$in"; done
  rm -f "$work/piece.mp3"
fi
job() {  # output-file -> script
  printf 'Files %s\nSET OUTPUT OPTIONS\nSET OPTION OVERWRITEDLG 0\nSET OPTION DONEDLG 0\nSET OPTION CLOSEAPP 1\nSTART %s\n' \
    "$in" "$1"
}
job "$work/console.mka" > "$work/console.x3s"
job "$work/window.mka" > "$work/window.x3s"
# The start of each program alone: the same job on one second of audio.
[ -s "$work/tiny.mp3" ] || ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" -ac 2 \
  -c:a libmp3lame -b:a 192k -write_xing 0 -id3v2_version 0 "$work/tiny.mp3"
printf 'Files %s\nSET OUTPUT OPTIONS\nSET OPTION OVERWRITEDLG 0\nSET OPTION DONEDLG 0\nSET OPTION CLOSEAPP 1\nSTART %s\n' \
  "$work/tiny.mp3" "$work/tiny-window.mka" > "$work/tiny-window.x3s"
printf 'Files %s\nSET OUTPUT OPTIONS\nSET OPTION OVERWRITEDLG 0\nSET OPTION DONEDLG 0\nSTART %s\n' \
  "$work/tiny.mp3" "$work/tiny-console.mka" > "$work/tiny-console.x3s"

export BRAMEL_HOME="$work/home" QT_QPA_PLATFORM=offscreen
c="$build/bin/bramel $work/console.x3s"
w="$build/bin/bramel-gui $work/window.x3s"
tc="$build/bin/bramel $work/tiny-console.x3s"
tw="$build/bin/bramel-gui $work/tiny-window.x3s"
cat "$in" > /dev/null
hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$work/gui.json" \
  -n console "$c" -n window "$w" -n console_tiny "$tc" -n window_tiny "$tw" >/dev/null
read -r mc mw mtc mtw < <(python3 -c '
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(r["console"], r["window"], r["console_tiny"], r["window_tiny"])' "$work/gui.json")
read -r _ rc < <(measure $c)
read -r _ rw < <(measure $w)
read -r _ rtc < <(measure $tc)
read -r _ rtw < <(measure $tw)
hash() { ffprobe -v error -select_streams a:0 -show_data_hash adler32 -show_entries packet=size,data_hash -of csv=p=0 "$1" | md5sum | cut -c1-32; }
same=no
[ "$(hash "$work/console.mka")" = "$(hash "$work/window.mka")" ] && same=yes
printf "%-14s %9s %9s %9s\n" job console window difference
awk -v a="$mc" -v b="$mw" 'BEGIN{printf "%-14s %8.3fs %8.3fs %+8.3fs\n", "2h MP3 time", a, b, b-a}'
awk -v a="$rc" -v b="$rw" 'BEGIN{printf "%-14s %6.1fMiB %6.1fMiB %+6.1fMiB\n", "2h MP3 memory", a/1024, b/1024, (b-a)/1024}'
awk -v a="$mtc" -v b="$mtw" 'BEGIN{printf "%-14s %8.3fs %8.3fs %+8.3fs\n", "tiny time", a, b, b-a}'
awk -v a="$rtc" -v b="$rtw" 'BEGIN{printf "%-14s %6.1fMiB %6.1fMiB %+6.1fMiB\n", "tiny memory", a/1024, b/1024, (b-a)/1024}'
echo "same frames in both outputs: $same ($(stat -c %s "$in" | awk '{printf "%.1f MiB", $1/1048576}') input)"
echo "tiny = the same job on one second of audio: what starting each program costs."
rm -f "$work/console.mka" "$work/window.mka" "$work/tiny-"*.mka
[ "$same" = yes ]

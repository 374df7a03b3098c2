#!/usr/bin/env bash
# What self-verification costs beside the job: the same jobs (a 2-hour MP3, a 1-hour AC3 and
# a 1-hour AAC file, each into a Matroska audio file; then video: a 1 GiB OpenDML AVI with
# MP3 into Matroska, and the Matroska file bramel makes of it back into AVI) with and
# without --verify, timed by hyperfine, and the peak memory of both (/usr/bin/time -v).
# Prints the job's wall time, the verified job's, and verification's share of it. Target:
# verification adds at most the job's own time (it reads the sources and the output once
# more), memory stays flat. VIDEO=0 leaves the video cases out; MINUTES sets their length
# (20 minutes of 720p MPEG-4 at 7 Mbit/s is about 1 GiB).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build="${BUILD:-$bench_root/build-bench}"
work="${TMPDIR:-/tmp}/bramel-bench-verify"
runs="${RUNS:-5}"
mkdir -p "$work/home"
bramel="$build/bin/bramel"
bench_build "$build" bramel
for tool in hyperfine ffmpeg; do
  command -v "$tool" >/dev/null || { echo "bench/verify.sh: $tool is missing" >&2; exit 2; }
done
repeat() {  # piece count out
  : > "$3"
  for _ in $(seq "$2"); do cat "$1" >> "$3"; done
}
ff() { ffmpeg -v error -y "$@"; }
[ -s "$work/long.mp3" ] || { ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=60" -ac 2 \
  -c:a libmp3lame -b:a 192k -write_xing 0 -id3v2_version 0 "$work/piece.mp3"; repeat "$work/piece.mp3" 120 "$work/long.mp3"; }
[ -s "$work/long.ac3" ] || { ff -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" -ac 2 \
  -c:a ac3 -b:a 448k "$work/piece.ac3"; repeat "$work/piece.ac3" 60 "$work/long.ac3"; }
[ -s "$work/long.aac" ] || { ff -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" -ac 2 \
  -c:a aac -b:a 192k -f adts "$work/piece.aac"; repeat "$work/piece.aac" 60 "$work/long.aac"; }
rm -f "$work"/piece.*

peak_kib() {
  /usr/bin/time -v "$@" >/dev/null 2>"$work/time.log" || true
  awk -F: '/Maximum resident/ {gsub(/ /,"",$2); print $2}' "$work/time.log"
}
printf "%-7s %6s %9s %11s %8s %9s %11s\n" input MiB job_s verified_s share job_MiB verified_MiB
export BRAMEL_HOME="$work/home"
measure() {  # name input script
  local name="$1" in="$2" script="$3" job ver jm vm failed
  # A job whose verification fails has no cost to show: the failure is printed instead.
  if ! "$bramel" --yes --verify "$script" >/dev/null 2>"$work/verify.err"; then
    failed=$(grep -m1 "Verification failed" "$work/verify.err" || tail -1 "$work/verify.err")
    printf "%-7s %s\n" "$name" "$failed"
    return 0
  fi
  hyperfine -N -r "$runs" -w 1 --export-json "$work/h-$name.json" \
    "$bramel --yes $script" "$bramel --yes --verify $script" >/dev/null
  read -r job ver < <(python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print(r[0]["mean"], r[1]["mean"])' "$work/h-$name.json")
  jm=$(peak_kib "$bramel" --yes "$script")
  vm=$(peak_kib "$bramel" --yes --verify "$script")
  # The verified run must say so, or the figures mean nothing.
  "$bramel" --yes --verify "$script" 2>/dev/null | grep -q "every frame of the output equals its source"
  awk -v e="$name" -v s="$(stat -L -c %s "$in")" -v j="$job" -v v="$ver" -v jm="$jm" -v vm="$vm" 'BEGIN {
    printf "%-7s %6.0f %9.3f %11.3f %7.0f%% %9.1f %11.1f\n", e, s/1048576, j, v, (v-j)/v*100, jm/1024, vm/1024 }'
}
for ext in mp3 ac3 aac; do
  in="$work/long.$ext"
  printf 'Files %s\nSET OUTPUT OPTIONS\nSET OPTION OVERWRITEDLG 0\nSET OPTION DONEDLG 0\nSTART %s\n' \
    "$in" "$work/out-$ext.mka" > "$work/job-$ext.x3s"
  measure "$ext" "$in" "$work/job-$ext.x3s"
done
[ "${VIDEO:-1}" = 0 ] && exit 0

minutes="${MINUTES:-20}"
if [ ! -s "$work/big.avi" ]; then
  # One minute of 720p25 MPEG-4 Part 2 with MP3, repeated by stream copy; past 1 GiB
  # ffmpeg writes OpenDML.
  ff -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=60" \
     -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
     -c:v mpeg4 -vtag XVID -b:v 7M -bf 0 -g 250 -fps_mode passthrough -c:a libmp3lame -b:a 192k -ac 2 \
     "$work/piece.avi"
  ff -stream_loop $((minutes - 1)) -i "$work/piece.avi" -c copy "$work/big.avi"
  rm -f "$work/piece.avi"
fi
video_job() {  # input output script
  printf 'Files %s\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\nSET OPTION UNBUFFERED 0\nSET OPTION OVERWRITEDLG 0\nSET OPTION DONEDLG 0\nSTART %s\n' \
    "$1" "$2" > "$3"
}
video_job "$work/big.avi" "$work/avi2mkv.mkv" "$work/avi2mkv.x3s"
# The Matroska input is bramel's own output of the AVI: a VFW track that AVI can carry.
[ -s "$work/avi2mkv.mkv" ] || "$bramel" --yes "$work/avi2mkv.x3s" >/dev/null 2>&1
cp "$work/avi2mkv.mkv" "$work/vfw.mkv"
# ffmpeg's copy leaves empty chunks (at the start and where the minute repeats), which the
# Matroska file keeps as gaps in time; the AVI loop writes them as empty chunks again.
video_job "$work/vfw.mkv" "$work/mkv2avi.avi" "$work/mkv2avi.x3s"
runs="${VIDEO_RUNS:-3}"
measure avi2mkv "$work/big.avi" "$work/avi2mkv.x3s"
measure mkv2avi "$work/vfw.mkv" "$work/mkv2avi.x3s"

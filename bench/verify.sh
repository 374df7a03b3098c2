#!/usr/bin/env bash
# What self-verification costs beside the job: the same jobs (a 2-hour MP3, a 1-hour AC3 and
# a 1-hour AAC file, each into a Matroska audio file) with and without --verify, timed by
# hyperfine, and the peak memory of both (/usr/bin/time -v). Prints the job's wall time,
# the verified job's, and verification's share of it. Target: verification adds at most
# the job's own time (it reads the sources and the output once more), memory stays flat.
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
printf "%-5s %6s %9s %11s %8s %9s %11s\n" input MiB job_s verified_s share job_MiB verified_MiB
for ext in mp3 ac3 aac; do
  in="$work/long.$ext"
  printf 'Files %s\nSET OUTPUT OPTIONS\nSET OPTION OVERWRITEDLG 0\nSET OPTION DONEDLG 0\nSTART %s\n' \
    "$in" "$work/out-$ext.mka" > "$work/job-$ext.x3s"
  export BRAMEL_HOME="$work/home"
  hyperfine -N -r "$runs" -w 1 --export-json "$work/h-$ext.json" \
    "$bramel --yes $work/job-$ext.x3s" "$bramel --yes --verify $work/job-$ext.x3s" >/dev/null
  read -r job ver < <(python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print(r[0]["mean"], r[1]["mean"])' "$work/h-$ext.json")
  jm=$(peak_kib "$bramel" --yes "$work/job-$ext.x3s")
  vm=$(peak_kib "$bramel" --yes --verify "$work/job-$ext.x3s")
  # The verified run must say so, or the figures mean nothing.
  "$bramel" --yes --verify "$work/job-$ext.x3s" 2>/dev/null | grep -q "every frame of the output equals its source"
  awk -v e="$ext" -v s="$(stat -c %s "$in")" -v j="$job" -v v="$ver" -v jm="$jm" -v vm="$vm" 'BEGIN {
    printf "%-5s %6.0f %9.3f %11.3f %7.0f%% %9.1f %11.1f\n", e, s/1048576, j, v, (v-j)/v*100, jm/1024, vm/1024 }'
done

#!/usr/bin/env bash
# Whole jobs side by side: a 2-hour MP3, a 1-hour AC3 and a 1-hour AAC (ADTS) file, each
# muxed into a Matroska audio file by bramel (a script with START), by "mkvmerge -o" and by
# "ffmpeg -c copy", with "cp" of the same input as the limit, in one hyperfine run per
# input. Prints wall-time ratios, peak memory (/usr/bin/time -v) and the output overhead
# (file size minus frame bytes, frame bytes summed from ffprobe's packet sizes).
# Targets: bramel at most a third of the faster peer's wall time, at most 32 MiB peak
# memory, overhead at most mkvmerge's.
# Inputs are generated into /tmp once: one minute of each codec, repeated (MPEG audio
# without Xing frame or tags, AC3 and ADTS frames concatenate).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
repo=$bench_root
build="${BUILD:-$bench_root/build-bench}"
work="${TMPDIR:-/tmp}/bramel-bench-mux"
runs="${RUNS:-5}"
mkdir -p "$work"
bramel="$build/bin/bramel"
bench_build "$build" bramel
for tool in hyperfine mkvmerge ffmpeg ffprobe python3; do
  command -v "$tool" >/dev/null || { echo "bench/mux.sh: $tool is missing" >&2; exit 2; }
done

ff() { ffmpeg -v error -y "$@"; }
if [ ! -s "$work/long.mp3" ]; then
  ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=60" -ac 2 \
    -c:a libmp3lame -b:a 192k -write_xing 0 -id3v2_version 0 "$work/piece.mp3"
  bench_repeat "$work/piece.mp3" 120 "$work/long.mp3"
fi
if [ ! -s "$work/long.ac3" ]; then
  ff -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" -ac 2 \
    -c:a ac3 -b:a 448k "$work/piece.ac3"
  bench_repeat "$work/piece.ac3" 60 "$work/long.ac3"
fi
if [ ! -s "$work/long.aac" ]; then
  ff -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" -ac 2 \
    -c:a aac -b:a 192k -f adts "$work/piece.aac"
  bench_repeat "$work/piece.aac" 60 "$work/long.aac"
fi
rm -f "$work"/piece.*
mkdir -p "$work/home"

peak_kib() {  # command... -> peak RSS in KiB
  /usr/bin/time -v "$@" >/dev/null 2>"$work/time.log" || true
  awk -F: '/Maximum resident/ {gsub(/ /,"",$2); print $2}' "$work/time.log"
}
frame_bytes() {
  ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 "$1" |
    awk '{s+=$1} END{print s}'
}

printf "%-5s %6s %8s %8s %8s %8s %7s %6s %6s %6s %6s %6s %6s %9s %9s %9s %9s\n" \
  input MiB bramel_s tuned_s mkvm_s ffmpeg_s cp_s ratio ratioT b_MiB t_MiB m_MiB f_MiB \
  b_ovh_B t_ovh_B m_ovh_B f_ovh_B
for ext in mp3 ac3 aac; do
  in="$work/long.$ext"
  printf 'Files %s\nSET OUTPUT OPTIONS\nSET OPTION OVERWRITEDLG 0\nSET OPTION DONEDLG 0\nSTART %s\n' \
    "$in" "$work/b.mka" > "$work/job.x3s"
  # The same job with the whole-file CBR check of MPEG audio off, buffered output and a
  # TimecodeScale of 100 us: what these default settings cost (the check only matters for
  # AVI output; with 10 us a Cluster spans at most 327 ms, so nearly every laced block
  # opens a Cluster of its own).
  printf 'SET INPUT OPTIONS\nSET OPTION MP3 VERIFY CBR NEVER\nFiles %s\nSET OUTPUT OPTIONS\nSET OPTION UNBUFFERED 0\nSET OPTION MKV TIMECODESCALE MKA 100000\nSET OPTION OVERWRITEDLG 0\nSET OPTION DONEDLG 0\nSTART %s\n' \
    "$in" "$work/t.mka" > "$work/tuned.x3s"
  b="env BRAMEL_HOME=$work/home $bramel $work/job.x3s"
  bt="env BRAMEL_HOME=$work/home $bramel $work/tuned.x3s"
  m="mkvmerge -q -o $work/m.mka $in"
  f="ffmpeg -v error -y -i $in -map 0:a -c copy $work/f.mka"
  c="cp $in $work/c.bin"
  cat "$in" > /dev/null
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$work/$ext.json" \
    -n bramel "$b" -n bramel_tuned "$bt" -n mkvmerge "$m" -n ffmpeg "$f" -n cp "$c" >/dev/null
  read -r tb tt tm tf tc < <(python3 -c '
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(r["bramel"], r["bramel_tuned"], r["mkvmerge"], r["ffmpeg"], r["cp"])' "$work/$ext.json")
  rb=$(peak_kib env BRAMEL_HOME="$work/home" "$bramel" "$work/job.x3s")
  rt=$(peak_kib env BRAMEL_HOME="$work/home" "$bramel" "$work/tuned.x3s")
  rm_=$(peak_kib mkvmerge -q -o "$work/m.mka" "$in")
  rf=$(peak_kib ffmpeg -v error -y -i "$in" -map 0:a -c copy "$work/f.mka")
  frames=$(frame_bytes "$work/m.mka")
  fb=$(frame_bytes "$work/b.mka")
  [ "$fb" = "$frames" ] || echo "warning: bramel's output holds $fb frame bytes, mkvmerge's $frames" >&2
  size() { stat -c %s "$1"; }
  awk -v n="$ext" -v s="$(size "$in")" -v tb="$tb" -v tt="$tt" -v tm="$tm" -v tf="$tf" -v tc="$tc" \
      -v rb="$rb" -v rt="$rt" -v rm="$rm_" -v rf="$rf" -v fr="$frames" \
      -v sb="$(size "$work/b.mka")" -v st="$(size "$work/t.mka")" -v sm="$(size "$work/m.mka")" -v sf="$(size "$work/f.mka")" 'BEGIN{
    best = tm < tf ? tm : tf
    printf "%-5s %6.1f %8.3f %8.3f %8.3f %8.3f %7.3f %6.3f %6.3f %6.1f %6.1f %6.1f %6.1f %9d %9d %9d %9d\n",
      n, s/1048576, tb, tt, tm, tf, tc, tb/best, tt/best, rb/1024, rt/1024, rm/1024, rf/1024,
      sb-fr, st-fr, sm-fr, sf-fr
  }'
done
echo "tuned = bramel with MP3 VERIFY CBR NEVER, UNBUFFERED 0, MKV TIMECODESCALE MKA 100000;"
echo "ratio = bramel wall time / the faster of mkvmerge and ffmpeg (target <= 0.333);"
echo "*_MiB = peak resident memory (bramel target <= 32); *_ovh_B = file size - frame bytes"
echo "(bramel target <= mkvmerge's)."
rm -f "$work/b.mka" "$work/t.mka" "$work/m.mka" "$work/f.mka" "$work/c.bin"

#!/usr/bin/env bash
# Video jobs side by side: a 1 GiB OpenDML AVI (720p MPEG-4 Part 2 at about 7 Mbit/s with
# MP3) and a 1 GiB Matroska file (the same video with MP3 and AC3), each muxed into
# Matroska by bramel, "mkvmerge -o" and "ffmpeg -c copy", beside "cp" of the same input, in
# one hyperfine run per input. bramel is timed with buffered output (UNBUFFERED 0) against
# the peers and cp, which leave their output in the page cache, and with its default
# unbuffered output against "dd oflag=direct bs=8M" of the same bytes (the disk's limit).
# Prints wall times, ratios, peak memory (/usr/bin/time -v) and the output overhead (file
# size minus frame bytes, summed from ffprobe's packet sizes).
# Targets: buffered at most a third of the faster peer and at most 1.5 x cp; unbuffered at
# most the dd time; peak memory at most 48 MiB; overhead at most mkvmerge's.
# Inputs are made once into $TMPDIR/bramel-bench-video: one minute encoded, then repeated
# by ffmpeg's stream copy (INPUTS="avi mkv" chooses which are run; MINUTES sets the length).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build="${BUILD:-$bench_root/build-bench}"
work="${TMPDIR:-/tmp}/bramel-bench-video"
runs="${RUNS:-5}"
minutes="${MINUTES:-20}"
inputs="${INPUTS:-avi mkv}"
mkdir -p "$work/home"
bramel="$build/bin/bramel"
bench_build "$build" bramel
for tool in hyperfine mkvmerge ffmpeg ffprobe python3 dd; do
  command -v "$tool" >/dev/null || { echo "bench/video.sh: $tool is missing" >&2; exit 2; }
done
ff() { ffmpeg -v error -y "$@"; }

if [ ! -s "$work/piece.mkv" ]; then
  # One minute: 720p25 MPEG-4 Part 2 at 7 Mbit/s (key frame every 250 frames), MP3 and AC3.
  ff -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=60" \
     -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
     -f lavfi -i "sine=frequency=300:sample_rate=48000:duration=60" \
     -map 0 -map 1 -map 2 -c:v mpeg4 -vtag XVID -b:v 7M -maxrate 7M -bufsize 7M -g 250 \
     -c:a:0 libmp3lame -b:a:0 192k -ac 2 -c:a:1 ac3 -b:a:1 448k -ac:a:1 2 "$work/piece.mkv"
fi
if [ ! -s "$work/big.avi" ]; then
  # Past 1 GiB ffmpeg writes OpenDML (RIFF AVIX parts).
  ff -stream_loop $((minutes - 1)) -i "$work/piece.mkv" -map 0:v -map 0:a:0 -c copy "$work/big.avi"
fi
if [ ! -s "$work/big.mkv" ]; then
  ff -stream_loop $((minutes - 1)) -i "$work/piece.mkv" -map 0 -c copy "$work/big.mkv"
fi

peak_kib() {  # command... -> peak RSS in KiB
  /usr/bin/time -v "$@" >/dev/null 2>"$work/time.log" || true
  awk -F: '/Maximum resident/ {gsub(/ /,"",$2); print $2}' "$work/time.log"
}
frame_bytes() {  # every packet of every stream
  ffprobe -v error -show_entries packet=size -of csv=p=0 "$1" | awk '{s+=$1} END{print s}'
}
size() { stat -c %s "$1"; }

printf "%-4s %6s %8s %8s %8s %7s %8s %7s %6s %6s %6s %6s %6s %6s %10s %10s %10s\n" \
  input MiB bramel_s mkvm_s ffmpeg_s cp_s unbuf_s dd_s r_peer r_cp r_dd b_MiB m_MiB f_MiB \
  b_ovh_B m_ovh_B f_ovh_B
for ext in $inputs; do
  in="$work/big.$ext"
  job() {  # name unbuffered
    printf 'Files %s\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\nSET OPTION UNBUFFERED %s\nSET OPTION OVERWRITEDLG 0\nSET OPTION DONEDLG 0\nSTART %s\n' \
      "$in" "$2" "$work/$1.mkv" > "$work/$1.x3s"
  }
  job b 0
  job u 1
  b="env BRAMEL_HOME=$work/home $bramel $work/b.x3s"
  u="env BRAMEL_HOME=$work/home $bramel $work/u.x3s"
  m="mkvmerge -q -o $work/m.mkv $in"
  f="ffmpeg -v error -y -i $in -map 0 -c copy $work/f.mkv"
  c="cp $in $work/c.bin"
  # The same bytes as bramel writes, straight to the disk.
  $b >/dev/null 2>&1
  d="dd if=$work/b.mkv of=$work/d.bin bs=8M oflag=direct status=none"
  cat "$in" > /dev/null
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$work/$ext.json" \
    -n bramel "$b" -n mkvmerge "$m" -n ffmpeg "$f" -n cp "$c" -n unbuffered "$u" -n dd "$d" >/dev/null
  read -r tb tm tf tc tu td < <(python3 -c '
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(r["bramel"], r["mkvmerge"], r["ffmpeg"], r["cp"], r["unbuffered"], r["dd"])' "$work/$ext.json")
  rb=$(peak_kib $b)
  rm_=$(peak_kib $m)
  rf=$(peak_kib $f)
  frames=$(frame_bytes "$work/m.mkv")
  fb=$(frame_bytes "$work/b.mkv")
  [ "$fb" = "$frames" ] || echo "warning: bramel's output holds $fb frame bytes, mkvmerge's $frames" >&2
  awk -v n="$ext" -v s="$(size "$in")" -v tb="$tb" -v tm="$tm" -v tf="$tf" -v tc="$tc" -v tu="$tu" -v td="$td" \
      -v rb="$rb" -v rm="$rm_" -v rf="$rf" -v fr="$frames" \
      -v sb="$(size "$work/b.mkv")" -v sm="$(size "$work/m.mkv")" -v sf="$(size "$work/f.mkv")" 'BEGIN{
    best = tm < tf ? tm : tf
    printf "%-4s %6.0f %8.3f %8.3f %8.3f %7.3f %8.3f %7.3f %6.3f %6.2f %6.2f %6.1f %6.1f %6.1f %10d %10d %10d\n",
      n, s/1048576, tb, tm, tf, tc, tu, td, tb/best, tb/tc, tu/td, rb/1024, rm/1024, rf/1024,
      sb-fr, sm-fr, sf-fr
  }'
done
echo "r_peer = bramel (buffered) / the faster of mkvmerge and ffmpeg (target <= 0.333); r_cp = bramel / cp"
echo "(target <= 1.5); r_dd = bramel unbuffered / dd oflag=direct (target <= 1); *_MiB = peak memory"
echo "(target <= 48); *_ovh_B = file size - frame bytes (target <= mkvmerge's)."
rm -f "$work"/b.mkv "$work"/u.mkv "$work"/m.mkv "$work"/f.mkv "$work"/c.bin "$work"/d.bin

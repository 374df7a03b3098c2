#!/usr/bin/env bash
# Outputs and logs of a fixed set of jobs, for showing that a change of the code's shape
# changes nothing a user gets: the demo, the worked examples in docs/examples, and subtitle
# files of every kind (SRT, ASS, SSA, the dialect) into Matroska and AVI, split, and extracted
# back, Matroska and AVI inputs remuxed and their streams extracted, info reports. Every job
# runs with a fixed seed in a folder of its own; clock times, progress lines and the run's own
# paths are taken out of the logs. Run it with the build before and after a change, then
# compare: diff -r OUT_BEFORE OUT_AFTER.
# Usage: bench/seams.sh BIN_DIR OUT_DIR   (BIN_DIR holds bramel, with ../share beside it)
set -u
src=$(cd "$(dirname "$0")/.." && pwd); bin=$(cd "$1" && pwd); out=$2
[ $# -eq 2 ] && [ -n "$out" ] || { echo "usage: bench/seams.sh BIN_DIR OUT_DIR" >&2; exit 2; }
rm -rf "$out"; mkdir -p "$out"; out=$(cd "$out" && pwd)
export BRAMEL_RANDOM_SEED=7
run() {  # name, then the command line after bramel, run in its own folder
  local name=$1; shift
  mkdir -p "$out/$name/home" "$out/$name/out"
  (cd "$out/$name" && BRAMEL_HOME="$out/$name/home" "$bin/bramel" "$@" </dev/null >stdout 2>stderr; echo $? >status)
  # The run's own paths, clock times, rates, the date of a report and the number of progress
  # lines differ from run to run.
  sed -i -E "s#$out/$name#RUN#g; s#$out#OUT#g; s#$src#SRC#g; s/^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}  //; /^progress:/d; s/^(Created by: version [^,]*),.*/\1/" \
    "$out/$name/stdout" "$out/$name/stderr"
  # Per-job projects are named by date and process.
  local i=0 f
  for f in "$out/$name"/home/jobs/*; do [ -e "$f" ] && mv "$f" "$out/$name/home/jobs/job-$((i++))"; done
  find "$out/$name/home" -type f -exec sed -i "s#$out/$name#RUN#g; s#$out#OUT#g; s#$src#SRC#g" {} +
}
S=$src/tests/data/subtitles
V=$src/data/demo/video.avi
run demo --yes "$src/data/demo/demo.x3s"
for x in "$src"/docs/examples/*.x3s; do run "example-$(basename "$x" .x3s)" --yes "$x"; done
# Subtitles of each kind into Matroska and AVI, then extracted back.
for s in basic.srt ansi.srt positioned.srt bom.srt badcounter.srt twoblank.srt negative.srt \
         editor.ass ffmpeg.ass noevents.ass legacy.ssa basic.xsu; do
  n=${s%.*}-${s##*.}
  run "mkv-$n" mux --yes -o out.mkv "$V" "$S/$s"
  run "avi-$n" mux --yes -o out.avi "$V" "$S/$s"
  run "mka-$n" mux --yes -o out.mka -D "$V" "$S/$s"
  for c in mkv avi; do
    # Every id the output may have; those it lacks are errors, and stay in the comparison.
    for k in 0 1 2 3 4 5; do run "x-$c-$n-$k" extract "$out/$c-$n/out.$c" "$k:sub.$k"; done
  done
  run "info-$n" info "$out/mkv-$n/out.mkv"
  run "json-$n" info --json "$out/mkv-$n/out.mkv"
  run "x-file-$n" extract "$S/$s" "0:sub.out"
  run "split-$n" mux --yes -o out.avi --split duration:3s "$V" "$S/$s"
  run "splitmkv-$n" mux --yes -o out.mkv --split duration:3s "$V" "$S/$s"
done
# Two Matroska files joined, with their subtitles, into both containers.
J=$src/tests/data/video
run join-mkv mux --yes -o out.mkv "$J/join-1.mkv" "+$J/join-2.mkv"
run join-avi mux --yes -o out.avi "$J/join-1.mkv" "+$J/join-2.mkv"
# Matroska inputs with subtitle tracks: extracted, and into AVI.
for m in "$src/tests/data/subtitles/subs.mkv" "$src/tests/data/matroska/mkvmerge_ascii_srt.mkv" "$src/tests/data/matroska/mkvmerge_s_ssa.mkv" \
         "$src/tests/data/matroska/ffmpeg_mp3_ac3_srt.mkv" \
         "$src/tests/data/matroska/mkvmerge_zlib_sub.mkv" "$src/tests/data/matroska/live_unknown_sizes.mkv" \
         "$src/tests/data/video/mkvmerge_vfw.mkv" "$src/tests/data/video/ffmpeg_avc_bframes.mkv"; do
  n=$(basename "$m" .mkv)
  for k in 0 1 2 3 4 5; do run "xm-$n-$k" extract "$m" "$k:sub.$k"; done
  run "info-$n" info "$m"
  run "json-$n" info --json "$m"
  run "m2avi-$n" mux --yes -o out.avi "$V" -D "$m"
  run "m2mkv-$n" mux --yes -o out.mkv "$m"
  for k in 0 1 2 3 4 5; do run "xm2avi-$n-$k" extract "$out/m2avi-$n/out.avi" "$k:sub.$k"; done
done
# AVI inputs with GAB2 subtitles, remuxed.
for a in "$src"/tests/data/avi/*.avi; do
  n=$(basename "$a" .avi)
  run "a2mkv-$n" mux --yes -o out.mkv "$a"
  run "a2avi-$n" mux --yes -o out.avi "$a"
  for k in 0 1 2 3 4 5; do run "xa-$n-$k" extract "$a" "$k:sub.$k"; done
done
# How many jobs ran.
ls "$out" | wc -l

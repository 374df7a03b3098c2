#!/usr/bin/env bash
# AVI output speed, memory and overhead beside ffmpeg -c copy, cp and dd: a 1 GiB Matroska
# file (V_MS/VFW/FOURCC video with MP3) and the same as AVI, written as standard AVI and as
# OpenDML, buffered and unbuffered; with BIG=1 also a ~5 GiB OpenDML file (several AVIX
# parts) read back whole by ffprobe.
# Usage: bench/avi_out.sh [BUILD_DIR]   (RUNS=5 by default; WORK=/tmp/bramel-avi-bench)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-$bench_root/build/bench}
runs=${RUNS:-5}
work=${WORK:-/tmp/bramel-avi-bench}
mkdir -p "$work"
bench_build "$build" bramel
bramel="$build/bin/bramel"

# Inputs: a 20 s clip of MPEG-4 video and MP3, repeated by stream copy up to the size.
make_inputs() {
  local size=$1 avi=$2 mkv=$3
  [ -s "$avi" ] && [ -s "$mkv" ] && return 0
  if [ ! -s "$work/clip.avi" ]; then
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=20" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20" \
      -c:v mpeg4 -vtag XVID -q:v 2 -g 50 -c:a libmp3lame -b:a 192k "$work/clip.avi"
  fi
  bench_loop_copy "$work/clip.avi" "$size" "$avi"
  mkvmerge -q -o "$mkv" "$avi"
}

script() {  # script INPUT OUTPUT OPTIONS...
  local in=$1 out=$2
  shift 2
  {
    echo "Files $in"
    echo "SELECT FILE 1"
    echo "ADD VIDEOSOURCE"
    echo "SET OUTPUT OPTIONS"
    echo "SET OPTION ALL AUDIO 1"
    echo "SET OPTION DONEDLG 0"
    echo "SET OPTION OVERWRITEDLG 0"
    for o in "$@"; do echo "SET OPTION $o"; done
    echo "START $out"
  } > "$out.x3s"
  echo "$out.x3s"
}

# Bytes the container adds: the file's size minus the packets it carries.
overhead() {
  local f=$1 payload
  payload=$(ffprobe -v error -show_entries packet=size -of csv=p=0 "$f" | awk '{s+=$1} END {print s}')
  echo $(( $(stat -c %s "$f") - payload ))
}

make_inputs $((1024 * 1048576)) "$work/in.avi" "$work/in.mkv"
ls -l "$work/in.avi" "$work/in.mkv"

for in in "$work/in.mkv" "$work/in.avi"; do
  name=$(basename "$in")
  std=$(script "$in" "$work/std.avi" "UNBUFFERED 0")
  odml=$(script "$in" "$work/odml.avi" "UNBUFFERED 0" "OPENDML 1" "MAXFILESIZE OFF")
  direct=$(script "$in" "$work/direct.avi" "UNBUFFERED 1" "OPENDML 1" "MAXFILESIZE OFF")
  cat "$in" > /dev/null
  if ! "$bramel" --yes "$odml" >/dev/null 2>&1; then
    echo "== $name: bramel cannot read this input yet; skipped"
    continue
  fi
  echo "== $name ($(stat -c %s "$in") bytes)"
  hyperfine -N -w 1 -r "$runs" --export-markdown "$work/$name.md" \
    -n "bramel standard (buffered)" "$bramel --yes $std" \
    -n "bramel OpenDML (buffered)" "$bramel --yes $odml" \
    -n "bramel OpenDML (unbuffered)" "$bramel --yes $direct" \
    -n "ffmpeg -c copy" "ffmpeg -v error -y -i $in -map 0 -c copy $work/ffmpeg.avi" \
    -n "cp" "cp $in $work/copy.bin" \
    -n "dd oflag=direct bs=8M" "dd if=$in of=$work/dd.bin oflag=direct bs=8M status=none"
  for s in "$std" "$odml" "$direct"; do
    read -r secs rss <<<"$(measure "$bramel" --yes "$s")"
    out=${s%.x3s}
    echo "$(basename "$out"): peak $((rss / 1024)) MiB, overhead $(overhead "$out") bytes," \
      "ffprobe: $(ffprobe -v error "$out" 2>&1 | wc -l) lines"
  done
  read -r secs rss <<<"$(measure ffmpeg -v error -y -i "$in" -map 0 -c copy "$work/ffmpeg.avi")"
  echo "ffmpeg.avi: peak $((rss / 1024)) MiB, overhead $(overhead "$work/ffmpeg.avi") bytes"
  rm -f "$work"/std.avi "$work"/odml.avi "$work"/direct.avi "$work"/ffmpeg.avi "$work"/copy.bin "$work"/dd.bin
done

if [ "${BIG:-0}" = 1 ]; then
  make_inputs $((5 * 1024 * 1048576)) "$work/big.avi" "$work/big.mkv"
  big=$(script "$work/big.mkv" "$work/big-out.avi" "OPENDML 1" "MAXFILESIZE OFF")
  read -r secs rss <<<"$(measure "$bramel" --yes "$big")"
  echo "5 GiB OpenDML: ${secs}s, peak $((rss / 1024)) MiB, $(stat -c %s "$work/big-out.avi") bytes," \
    "RIFF parts: $(grep -c AVIX <(strings -n 4 "$work/big-out.avi" | grep -x AVIX) || true)"
  echo "ffprobe errors: $(ffprobe -v error "$work/big-out.avi" 2>&1 | wc -l)"
  a=$(ffmpeg -v error -i "$work/big.mkv" -map 0:v -c copy -f framemd5 - | grep -v '^#' | awk -F, '{print $5,$6}' | md5sum)
  b=$(ffmpeg -v error -i "$work/big-out.avi" -map 0:v -c copy -f framemd5 - | grep -v '^#' | awk -F, '{print $5,$6}' | md5sum)
  echo "video frames identical: $([ "$a" = "$b" ] && echo yes || echo NO)"
  rm -f "$work/big-out.avi"
fi

#!/usr/bin/env bash
# Whole jobs against the copy limit: each job is timed side by side with cp and
# dd oflag=direct of its input, and with mkvmerge and ffmpeg -c copy doing the same job, in
# one run per job, with dd bs=2M (reading and writing through user space) between the two
# (the order rotates every round, outputs are deleted outside the timing, the
# input is in the page cache); medians of RUNS (7). Prints the medians and the ratios:
# bramel buffered / cp, bramel unbuffered (the default) / dd oflag=direct, and bramel / the
# faster peer.
# Jobs: AVI -> MKV, MKV -> MKV, AVI -> AVI, MKV -> AVI (about SIZE_MB, 330, of MPEG-4 video and
# MP3), one hour of MP3, AAC and AC3 -> MKA, and an MP4 of H.264 and AAC (about MP4_MB, 1024)
# -> MKV. Inputs are generated into WORK once. b_MiB is bramel's peak memory (buffered, one
# run apart from the timing).
# Usage: bench/copy_limit.sh [BIN_DIR]   (BIN_DIR holds bramel with ../share beside it;
#   default a Release build in build-bench; RUNS=7 SIZE_MB=330 MP4_MB=1024
#   WORK=/tmp/bramel-copy-limit JOBS="avi2mkv mkv2mkv avi2avi mkv2avi mp3 aac ac3 mp42mkv"; BASE=BIN_DIR of an earlier build runs it
#   in the same rotation, for before and after figures taken under the same load)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
if [ $# -ge 1 ]; then
  bin=$(cd "$1" && pwd)
else
  bench_build "$bench_root/build-bench" bramel
  bin=$bench_root/build-bench/bin
fi
base=${BASE:+$(cd "$BASE" && pwd)}
runs=${RUNS:-7}
size=$(( ${SIZE_MB:-330} * 1048576 ))
work=${WORK:-/tmp/bramel-copy-limit}
jobs=${JOBS:-avi2mkv mkv2mkv avi2avi mkv2avi mp3 aac ac3 mp42mkv}
for tool in ffmpeg mkvmerge dd awk; do
  command -v "$tool" >/dev/null || { echo "bench/copy_limit.sh: $tool is missing" >&2; exit 2; }
done
mkdir -p "$work/home" "$work/out"
ff() { ffmpeg -v error -y "$@"; }

# Inputs.
if [ ! -s "$work/clip.avi" ]; then
  ff -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=20" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20" \
    -c:v mpeg4 -vtag XVID -q:v 2 -g 50 -c:a libmp3lame -b:a 192k "$work/clip.avi"
fi
bench_loop_copy "$work/clip.avi" "$size" "$work/in.avi"
[ -s "$work/in.mkv" ] || mkvmerge -q -o "$work/in.mkv" "$work/in.avi"
case " $jobs " in
  *" mp42mkv "*)
    # Nearly lossless H.264 gives a high rate, as a camera's file has.
    [ -s "$work/in.mp4" ] || [ -s "$work/clip.mp4" ] ||
      ff -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=30" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=30" \
        -c:v libx264 -preset ultrafast -qp 4 -g 50 -threads 4 -c:a aac -b:a 192k "$work/clip.mp4"
    bench_loop_copy "$work/clip.mp4" "$(( ${MP4_MB:-1024} * 1048576 ))" "$work/in.mp4"
    rm -f "$work/clip.mp4" ;;
esac
piece() {  # codec ext options...
  local ext=$1; shift
  [ -s "$work/long.$ext" ] || [ -s "$work/piece.$ext" ] ||
    ff -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" -ac 2 "$@" "$work/piece.$ext"
}
piece mp3 -c:a libmp3lame -b:a 192k -write_xing 0 -id3v2_version 0
piece aac -c:a aac -b:a 192k -f adts
piece ac3 -c:a ac3 -b:a 448k
for ext in mp3 aac ac3; do
  bench_repeat "$work/piece.$ext" 60 "$work/long.$ext"
  rm -f "$work/piece.$ext"
done

# script IN OUT UNBUFFERED: the job 'bramel mux -o OUT IN' would run, buffered or not.
script() {
  local x=$work/$job.$3.x3s
  "$bin/bramel" mux --print-script -o "$2" "$1" |
    sed "/^START /i SET OPTION UNBUFFERED $3\nSET OPTION OVERWRITEDLG 0" > "$x"
  echo "$x"
}

o=$work/out
CLEAN="rm -f $o/*"
printf '%-8s %6s %8s %8s %8s %8s %8s %8s %8s %6s %6s %6s %6s %6s' job MiB bramel_s unbuf_s mkvm_s \
  ffmpeg_s cp_s rw_s dd_s b/cp b/rw u/dd b/peer b_MiB
[ -n "$base" ] && printf ' %8s %8s %6s %6s' base_s baseu_s B/cp Bu/dd
echo
for job in $jobs; do
  case $job in
    avi2mkv) in=$work/in.avi out=$o/out.mkv ;;
    mkv2mkv) in=$work/in.mkv out=$o/out.mkv ;;
    avi2avi) in=$work/in.avi out=$o/out.avi ;;
    mkv2avi) in=$work/in.mkv out=$o/out.avi ;;
    mp3 | aac | ac3) in=$work/long.$job out=$o/out.mka ;;
    mp42mkv) in=$work/in.mp4 out=$o/out.mkv ;;
    *) echo "unknown job $job" >&2; exit 2 ;;
  esac
  buffered=$(script "$in" "$out" 0)
  unbuffered=$(script "$in" "$out" 1)
  env="env BRAMEL_HOME=$work/home"
  NAMES=(bramel unbuffered cp rw dd ffmpeg)
  CMDS=("$env $bin/bramel --yes $buffered" "$env $bin/bramel --yes $unbuffered"
    "cp $in $o/copy" "dd if=$in of=$o/copy bs=2M conv=notrunc status=none"
    "dd if=$in of=$o/copy oflag=direct bs=8M conv=notrunc status=none"
    "ffmpeg -nostdin -v error -y -i $in -map 0 -c copy $out")
  # mkvmerge writes Matroska only.
  if [ "${out##*.}" != avi ]; then
    NAMES+=(mkvmerge)
    CMDS+=("mkvmerge -q -o $out $in")
  fi
  if [ -n "$base" ]; then
    NAMES+=(base baseu)
    CMDS+=("$env $base/bramel --yes $buffered" "$env $base/bramel --yes $unbuffered")
  fi
  cat "$in" > /dev/null
  declare -A t=([mkvmerge]=nan [base]=nan [baseu]=nan)
  while read -r name secs; do t[$name]=$secs; done < <(rotate_medians "$runs")
  eval "$CLEAN"
  read -r _ peak < <(measure env BRAMEL_HOME="$work/home" "$bin/bramel" --yes "$buffered")
  eval "$CLEAN"
  awk -v j="$job" -v s="$(stat -c %s "$in")" -v b="${t[bramel]}" -v u="${t[unbuffered]}" \
      -v m="${t[mkvmerge]}" -v f="${t[ffmpeg]}" -v c="${t[cp]}" -v w="${t[rw]}" -v d="${t[dd]}" -v B="${t[base]}" -v U="${t[baseu]}" -v P="$peak" 'BEGIN {
    peer = (m == "nan" || f + 0 < m + 0) ? f : m
    printf "%-8s %6.1f %8s %8s %8s %8s %8s %8s %8s %6.2f %6.2f %6.2f %6.2f %6.1f", j, s / 1048576, b, u,
      m, f, c, w, d, b / c, b / w, u / d, b / peer, P / 1024
    if (B != "nan") printf " %8s %8s %6.2f %6.2f", B, U, B / c, U / d
    printf "\n" }'
done
echo "medians of $runs runs, order rotated each round; b/cp = bramel buffered / cp (which copies"
echo "in the kernel), b/rw = bramel buffered / dd bs=2M (read and write through user space),"
echo "u/dd = bramel unbuffered (the default) / dd oflag=direct bs=8M, b/peer = bramel buffered /"
echo "the faster of mkvmerge and ffmpeg -c copy.${base:+ B/cp, Bu/dd: the same for the build in $base.}"

#!/usr/bin/env bash
# Runs a fixed set of jobs with a fixed seed and keeps every output file, log and exit status
# in OUTDIR, so that two builds can be compared byte for byte:
#   bash scripts/compare-outputs.sh build/release/bin/bramel /tmp/before
#   ... change, build ...
#   bash scripts/compare-outputs.sh build/release/bin/bramel /tmp/after
#   diff -r /tmp/before /tmp/after && echo identical
# The set: the demo, the worked examples of docs/examples and docs/mux.md, and jobs over every
# container, joining, splitting, delays, several jobs in one script, verification and extraction.
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BRAMEL OUTDIR" >&2
  exit 2
fi
bin=$(realpath "$1")
out=$(realpath -m "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$out"
mkdir -p "$out/logs" "$out/files/out" "$out/jobs"
work=$out/files
ln -s "$root/data" "$work/data"
ln -s "$root/tests" "$work/tests"
ln -s "$root/docs" "$work/docs"
homes=$(mktemp -d)
trap 'rm -rf "$homes"' EXIT

# run NAME ARGS...: one run of bramel in the work folder, with a home of its own.
run() {
  local name=$1
  shift
  mkdir -p "$homes/$name"
  (cd "$work" && BRAMEL_HOME="$homes/$name" HOME="$homes/$name" BRAMEL_RANDOM_SEED=7 \
    "$bin" "$@" </dev/null >"$out/logs/$name.out" 2>"$out/logs/$name.err")
  echo $? >"$out/logs/$name.status"
}

# job NAME: a script read from stdin, run from the jobs folder (its paths start at ../).
job() {
  cat >"$out/jobs/$1.x3s"
  run "$1" --yes "$out/jobs/$1.x3s"
}

run demo --yes data/demo/demo.x3s
for f in "$root"/docs/examples/*.x3s; do
  run "example-$(basename "$f" .x3s)" --yes "docs/examples/$(basename "$f")"
done
i=0
while IFS= read -r line; do
  i=$((i + 1))
  eval "set -- ${line#bramel mux }"
  run "muxdoc-$i" mux --yes "$@"
done < <(grep '^bramel mux ' "$root/docs/mux.md" | grep -v ' OUT ')

# Containers and codecs, into AVI and Matroska, verified.
for f in h264_aac h264_ac3 mpeg4_dts mpeg4_mp3cbr mpeg4_mp3vbr_mp2 mpeg4_pcm mpeg4_vorbis; do
  run "avi-$f-mkv" mux --verify -o "out/$f.mkv" "tests/data/avi/$f.avi"
  run "avi-$f-avi" mux --verify -o "out/$f.avi" "tests/data/avi/$f.avi"
done
for f in ffmpeg_aac_vorbis ffmpeg_mp3_ac3_srt mkvmerge_unlaced mkvmerge_laced mkvmerge_s_ssa mkvmerge_ascii_srt \
  mkvmerge_zlib_sub mkvmerge_chapters_tags mkvmerge_dts hdrstrip_mp3_ac3 mkvmerge_clusters live_unknown_sizes; do
  run "mkv-$f" mux --verify -o "out/$f.mkv" data/demo/video.avi "tests/data/matroska/$f.mkv"
done
run mka-sbr mux --verify -o out/sbr.mka tests/data/matroska/mkvmerge_aac_sbr.mka
run mka-mp2 mux --verify -o out/mp2.mka tests/data/matroska/mkvmerge_mp2.mka
run jobs-late-audio mux --verify -o out/late.mkv tests/data/jobs/video_block_at_minus_20s.mkv
run jobs-early-audio mux --verify -o out/early.mka tests/data/jobs/audio_block_at_minus_20s.mka
run jobs-past-video mux --verify -o out/past.avi tests/data/jobs/audio_past_video.avi
run jobs-vfw-opus mux --verify -o out/opus.mkv tests/data/jobs/vfw_opus.mkv
run jobs-mp3-header mux --verify -o out/mp3hdr.mkv tests/data/jobs/mp3_cbr_header.avi
run elementary-mkv mux --verify -o out/elementary.mka tests/data/audio2/sine44k-stereo.aac \
  tests/data/audio2/clicks22k-mono.ogg tests/data/audio2/noise48k-mono.aac "tests/data/sourcelist/Track DELAY -120ms.ac3"
run card-avi-subs mux --verify -o out/card-subs.avi tests/data/video/mkvmerge_vfw.mkv data/demo/subtitles.srt

# Stored times: a gap, and a start every track shares (with subtitles that store none).
for f in gap offset; do
  run "timing-$f-mkv" mux --verify -o "out/timing-$f.mkv" "tests/data/timing/$f.mkv" data/demo/subtitles.srt
  run "timing-$f-avi" mux --verify -o "out/timing-$f.avi" "tests/data/timing/$f.mkv" data/demo/subtitles.srt
done

# Delays, both ways, into both containers.
for d in 300 -300 -5000; do
  run "delay$d-mkv" mux --verify -o "out/delay$d.mkv" data/demo/video.avi --sync "0:$d" data/demo/commentary.aac \
    --sync "0:$d" data/demo/effects.ac3 --sync "0:$d" data/demo/music.mp3 data/demo/subtitles.srt
  run "delay$d-avi" mux --verify -o "out/delay$d.avi" data/demo/video.avi --sync "0:$d" data/demo/effects.ac3 \
    --sync "0:$d" data/demo/music.mp3 data/demo/subtitles.srt
done

# Splitting and joining.
run split-frames-avi mux --verify -o out/frames.avi --split frames:40,90 data/demo/video.avi data/demo/music.mp3 data/demo/subtitles.srt
run split-time-mkv mux --verify -o out/time.mkv --split duration:3s data/demo/video.avi --sync 0:250 data/demo/commentary.aac data/demo/subtitles.srt
run split-chapters-mkv mux -o out/chap.mkv --split chapters:all tests/data/matroska/mkvmerge_chapters_tags.mkv
run split-max-avi mux --verify -o out/max.avi --split frames:30,60,90 --split-max-files 3 data/demo/video.avi data/demo/effects.ac3
run split-no-chapter-mkv mux -o out/nochap.mkv --split chapters:9 tests/data/matroska/mkvmerge_chapters_tags.mkv
run split-no-chapter-avi mux -o out/nochap.avi --split chapters:9 --chapters tests/data/docs/music-chapters.xml data/demo/video.avi
run join-mkv-avi mux --verify -o out/join.avi tests/data/video/join-1.mkv +tests/data/video/join-2.mkv
run join-mp3 mux --verify -o out/join.mka tests/data/sources/join1.mp3 +tests/data/sources/join2.mp3

# Several jobs in one script: what one job sets on its sources must not reach the next.
job sequence <<'EOF'
Bramel
Files ../files/data/demo/video.avi
SELECT FILE 1
ADD VIDEOSOURCE
Files ../files/data/demo/commentary.aac
Files ../files/data/demo/music.mp3
Files ../files/data/demo/subtitles.srt
SET OUTPUT OPTIONS
SET OPTION OVERWRITEDLG 0
SET OPTION DONEDLG 0
SET OPTION VERIFY 1
SET OPTION DELAY 1 400
SET OPTION DELAY 2 -200
WITH SET OPTION SPLIT POINTS ADD
0:00:03
END WITH
SET OPTION SPLIT POINTS ON
START ../files/out/seq-1.mkv
START ../files/out/seq-2.avi
SET OPTION DELAY 1 0
SET OPTION DELAY 2 0
SET OPTION SPLIT POINTS OFF
START ../files/out/seq-3.mkv
START ../files/out/seq-4.avi
EOF
job sequence-mkv <<'EOF'
Bramel
Files ../files/tests/data/video/mkvmerge_vfw.mkv
SELECT FILE 0
ADD VIDEOSOURCE
SET OUTPUT OPTIONS
SET OPTION OVERWRITEDLG 0
SET OPTION DONEDLG 0
SET OPTION VERIFY 1
SET OPTION DELAY 1 700
START ../files/out/seqmkv-1.mkv
SET OPTION DELAY 1 0
START ../files/out/seqmkv-2.mkv
START ../files/out/seqmkv-3.avi
EOF

# Extraction, of every kind, from every container, and after a job on the same sources.
run extract-all-kinds extract tests/data/side/all_kinds.mkv 1:out/ak1.raw 2:out/ak2.raw 3:out/ak3.raw \
  4:out/ak4.raw 5:out/ak5.raw
run extract-vorbis-ass extract tests/data/side/ffmpeg_vorbis_ass.mkv 1:out/v.ogg 2:out/v.ass
run extract-pcm extract tests/data/side/pcm_s24be.mkv 0:out/pcm24.wav
run extract-pcm16 extract tests/data/side/pcm_s16le.mkv 0:out/pcm16.wav
run extract-aac-sbr extract tests/data/matroska/mkvmerge_aac_sbr.mka 0:out/sbr.aac
run extract-ssa extract tests/data/matroska/mkvmerge_s_ssa.mkv 0:out/s.ssa
run extract-dts extract tests/data/avi/mpeg4_dts.avi 1:out/dts.dts
run extract-avi-vorbis extract tests/data/avi/mpeg4_vorbis.avi 1:out/avivorbis.ogg
run extract-damaged extract tests/data/side/damaged.mkv 1:out/damaged.raw

# Logs hold the folder the files were written in, the clock time of each line, and progress
# lines and rates that depend on the machine's speed.
for f in "$out"/logs/*; do
  sed -i -E "s#$work#@WORK@#g; s#$out#@OUT@#g; s#$root#@ROOT@#g; /^progress/d; s/^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}  //" "$f"
done
rm -f "$work/data" "$work/tests" "$work/docs"
echo "$(ls "$out/logs" | grep -c '\.status$') runs, $(find "$work" -type f | wc -l) files in $out"

#!/bin/sh
# Makes the MP4 and QuickTime reading fixtures in tests/data/mp4 from synthetic signals:
# one file per codec pair and layout the reader must handle. Needs ffmpeg. Run from
# anywhere; outputs are committed.
set -eu
OUT="$(cd "$(dirname "$0")/../data/mp4" && pwd)"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
FF="ffmpeg -hide_banner -loglevel error -y -bitexact"
V="-f lavfi -i testsrc=size=64x48:rate=10:duration=2"
A="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2"
META="-metadata title=Fixture -metadata:s:v:0 language=ger -metadata:s:a:0 language=fre -metadata:s:a:0 title=Commentary"

cat > "$TMP/subs.srt" <<'SRT'
1
00:00:00,300 --> 00:00:00,900
First line

2
00:00:01,200 --> 00:00:01,700
Second <b>line</b>
SRT
cat > "$TMP/chapters.txt" <<'CH'
;FFMETADATA1
[CHAPTER]
TIMEBASE=1/1000
START=0
END=1000
title=Opening
[CHAPTER]
TIMEBASE=1/1000
START=1000
END=2000
title=Second part
CH

X264="-c:v libx264 -preset ultrafast -bf 2 -x264-params b-adapt=0:bframes=2:keyint=10 -pix_fmt yuv420p"
$FF $V $A $X264 -c:a aac -b:a 24k -ac 1 $META "$OUT/h264_aac.mp4"
$FF $V -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -c:v libx265 -preset ultrafast -x265-params log-level=none:keyint=10 \
  -tag:v hvc1 -c:a ac3 -b:a 64k -ac 1 "$OUT/hevc_ac3.mp4"
$FF $V -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -c:v libaom-av1 -cpu-used 8 -crf 60 -g 10 \
  -c:a libopus -b:a 16k -ac 1 "$OUT/av1_opus.mp4"
$FF $V $A $X264 -c:a aac -b:a 24k -ac 1 -movflags frag_keyframe+empty_moov+default_base_moof "$OUT/frag_h264_aac.mp4"
$FF $V $A $X264 -c:a aac -b:a 24k -ac 1 -movflags frag_keyframe+empty_moov+default_base_moof+global_sidx "$OUT/frag_sidx_h264_aac.mp4"
# The video starts half a second after the audio: an empty edit in front of it.
$FF -itsoffset 0.5 $V $A $X264 -c:a aac -b:a 24k -ac 1 "$OUT/edit_delay.mp4"
$FF $V -i "$TMP/subs.srt" $X264 -c:s mov_text -metadata:s:s:0 language=eng "$OUT/mov_text.mp4"
$FF $V -i "$TMP/chapters.txt" -map 0 -map_chapters 1 $X264 "$OUT/chapters.mp4"
$FF $A -c:a aac -b:a 24k -ac 1 "$OUT/aac.m4a"
$FF $V $A -c:v mpeg4 -q:v 10 -g 10 -c:a libmp3lame -b:a 32k -ac 1 "$OUT/mpeg4_mp3.mp4"
$FF $V -f lavfi -i sine=frequency=440:sample_rate=8000:duration=2 -c:v mpeg4 -q:v 10 -g 10 -c:a pcm_s16le -ac 1 "$OUT/pcm.mov"
$FF -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -c:a pcm_s16be "$OUT/pcm_be.mov"
$FF -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -c:a alac "$OUT/alac.m4a"
$FF -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -c:a flac -strict -2 "$OUT/flac.mp4"
# Tracks without a Matroska form (mu-law audio, Motion JPEG video) beside one with it.
$FF -f lavfi -i testsrc=size=32x24:rate=5:duration=1 -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 \
  -map 0 -map 1 -map 1 -c:v mjpeg -q:v 31 -c:a:0 pcm_mulaw -c:a:1 pcm_s16le "$OUT/no_matroska_form.mov"

# Seeds of the reader's fuzzer: one file of each layout (movie first, fragments, QuickTime
# with PCM, text and chapter tracks).
SEEDS="$(cd "$(dirname "$0")/.." && pwd)/fuzz/fuzz_mp4reader"
mkdir -p "$SEEDS"
for f in h264_aac.mp4 frag_sidx_h264_aac.mp4 pcm_be.mov chapters.mp4 mov_text.mp4 av1_opus.mp4; do
  cp "$OUT/$f" "$SEEDS/$f"
done

#!/bin/sh
# Makes the AVI reading fixtures in tests/data/avi from synthetic signals with ffmpeg
# (which writes OpenDML super and standard indices plus idx1). Variants ffmpeg cannot make
# (no idx1, AVIX parts, 'rec ' lists, broken indices, cut files) are built by the tests'
# own writer (tests/avi/avibuilder.h) at test time. Run from anywhere; outputs are committed.
set -eu
OUT="$(cd "$(dirname "$0")/../data/avi" && pwd)"
FF="ffmpeg -hide_banner -loglevel error -y -bitexact"
V="-f lavfi -i testsrc=size=96x64:rate=25:duration=1.6"
MP4V="-c:v mpeg4 -q:v 12 -g 12 -bf 1"
H264="-c:v libx264 -preset ultrafast -g 10 -bf 2 -x264-params bframes=2:b-adapt=0"

$FF $V -f lavfi -i "sine=frequency=440:duration=1.6" $MP4V -c:a libmp3lame -ar 44100 -b:a 32k \
  "$OUT/mpeg4_mp3cbr.avi"
$FF $V -f lavfi -i "sine=frequency=520:duration=1.6" -f lavfi -i "sine=frequency=300:duration=1.6" \
  -map 0 -map 1 -map 2 $MP4V -c:a:0 libmp3lame -ar:a:0 22050 -q:a:0 6 -c:a:1 mp2 -ar:a:1 32000 -b:a:1 32k \
  "$OUT/mpeg4_mp3vbr_mp2.avi"
$FF $V -f lavfi -i "sine=frequency=660:duration=1.6" $H264 -c:a ac3 -ar 48000 -b:a 64k "$OUT/h264_ac3.avi"
$FF $V -f lavfi -i "sine=frequency=700:duration=1.6" $MP4V -c:a pcm_s16le -ar 8000 -ac 1 "$OUT/mpeg4_pcm.avi"
$FF $V -f lavfi -i "sine=frequency=770:duration=0.5" $MP4V -c:a dca -strict -2 -ar 48000 -ac 2 -b:a 320k \
  "$OUT/mpeg4_dts.avi"
$FF $V -f lavfi -i "sine=frequency=550:duration=1.6" $H264 -c:a aac -ar 44100 -b:a 32k "$OUT/h264_aac.avi"
# Vorbis as ffmpeg stores it in AVI: tag 0x566F, headers in the format, one packet per chunk.
$FF $V -f lavfi -i "sine=frequency=480:duration=1.6" $MP4V -c:a libvorbis -ar 22050 -ac 1 -q:a 0 \
  "$OUT/mpeg4_vorbis.avi"
# A video CD image whose sectors carry an AVI.
python3 "$(dirname "$0")/m2f2.py" "$OUT/mpeg4_mp3cbr.avi" "$OUT/mpeg4_mp3cbr_m2f2.dat"

# Fuzzer seeds: a leading option byte (0), then a small file; and the builder's layouts,
# written by the test binary when it has been built (pass its path as $1).
SEEDS="$(cd "$(dirname "$0")/.." && pwd)/fuzz/fuzz_avireader"
mkdir -p "$SEEDS"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
$FF -f lavfi -i testsrc=size=32x32:rate=25:duration=0.3 -f lavfi -i "sine=duration=0.3" -c:v mpeg4 -q:v 20 \
  -c:a libmp3lame -ar 22050 -b:a 32k "$TMP/s.avi"
printf '\000' > "$SEEDS/ffmpeg_mpeg4_mp3.bin"
cat "$TMP/s.avi" >> "$SEEDS/ffmpeg_mpeg4_mp3.bin"
printf '\000' > "$SEEDS/ffmpeg_cut.bin"
head -c 3000 "$TMP/s.avi" >> "$SEEDS/ffmpeg_cut.bin"
$FF -f lavfi -i testsrc=size=32x32:rate=25:duration=0.3 -f lavfi -i "sine=duration=0.3" -c:v mpeg4 -q:v 20 \
  -c:a libvorbis -ar 22050 -ac 1 "$TMP/v.avi"
printf '\000' > "$SEEDS/ffmpeg_mpeg4_vorbis.bin"
cat "$TMP/v.avi" >> "$SEEDS/ffmpeg_mpeg4_vorbis.bin"
if [ $# -ge 1 ] && [ -x "$1" ]; then
  BRAMEL_WRITE_AVI_SEEDS="$SEEDS" "$1" --gtest_filter='AviVariants.WriteFuzzSeedsWhenAsked' >/dev/null
fi

# The information views' fuzzer takes the same files without the option byte.
INFO="$(cd "$(dirname "$0")/.." && pwd)/fuzz/fuzz_inforeport"
mkdir -p "$INFO"
for f in "$SEEDS"/*.bin; do tail -c +2 "$f" > "$INFO/avi_$(basename "$f")"; done
# And one of them as the user data of a CD image, for the views' walk over sectors.
python3 "$(dirname "$0")/m2f2.py" "$INFO/avi_built_idx1.bin" "$INFO/m2f2_avi_built_idx1.bin"

#!/bin/sh
# Makes the Matroska remux fixtures in tests/data/remux from synthetic signals: files as
# ffmpeg and mkvmerge write them today, with what a remux has to keep. Needs ffmpeg and
# mkvmerge. Run from anywhere; outputs are committed.
set -eu
OUT="$(cd "$(dirname "$0")/../data/remux" && pwd)"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
FF="ffmpeg -hide_banner -loglevel error -y -bitexact"
MM="mkvmerge -q --no-date --disable-track-statistics-tags"

# 23.976 fps H.264 with B-frames: the last frame shown is not the last one stored.
$FF -f lavfi -i "testsrc=size=64x48:rate=24000/1001:duration=2" -c:v libx264 -preset veryfast \
  -bf 2 -g 12 -pix_fmt yuv420p "$TMP/v.h264"
$MM -o "$OUT/h264_bframes.mkv" --default-duration 0:24000/1001p "$TMP/v.h264"

# Track elements a remux keeps: the video's colour with mastering metadata, projection,
# stereo mode, crop and display size; Opus with CodecDelay and SeekPreRoll; the flags; the
# video's name and language; the segment title.
$FF -f lavfi -i "sine=frequency=440:duration=2" -ar 48000 -c:a libopus -b:a 24k "$TMP/a.opus"
$MM -o "$OUT/kept_elements.mkv" --title "A small film" --colour-matrix-coefficients 0:9 --colour-bits-per-channel 0:10 \
  --colour-range 0:1 --colour-transfer-characteristics 0:16 --colour-primaries 0:9 \
  --max-content-light 0:1000 --max-frame-light 0:400 \
  --chromaticity-coordinates 0:0.68,0.32,0.265,0.69,0.15,0.06 --white-colour-coordinates 0:0.3127,0.329 \
  --max-luminance 0:1000 --min-luminance 0:0.005 --projection-type 0:1 --projection-pose-yaw 0:10 \
  --stereo-mode 0:1 --cropping 0:2,4,6,8 --display-dimensions 0:128x48 --original-flag 0 \
  --track-name 0:Camera --language 0:ger \
  "$OUT/h264_bframes.mkv" \
  --hearing-impaired-flag 0 --visual-impaired-flag 0 --text-descriptions-flag 0 --commentary-flag 0 \
  --original-flag 0:0 "$TMP/a.opus"

# Codecs the program does not parse, one frame a block as ffmpeg writes them: E-AC3 without a
# DefaultDuration, FLAC whose last frame is short.
$FF -f lavfi -i "sine=frequency=440:duration=2" -ar 48000 -c:a eac3 -b:a 32k "$OUT/eac3.mka"
$FF -f lavfi -i "sine=frequency=440:duration=1" -ar 22050 -c:a flac "$OUT/flac.mka"

# An ASS track, forced, as mkvmerge stores it (its header as CodecPrivate, entries with
# their read order from 0), beside the FLAC above.
cat > "$TMP/s.ass" <<'ASS'
[Script Info]
ScriptType: v4.00+
PlayResX: 384
PlayResY: 288

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,10,10,10,1
Style: Sign,Arial,16,&H0000FFFF,&H000000FF,&H00000000,&H00000000,1,0,0,0,100,100,0,0,1,1,0,8,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.20,0:00:00.50,Default,,0,0,0,,First {\i1}line{\i0}
Dialogue: 1,0:00:00.60,0:00:00.90,Sign,Bob,5,6,7,,Second\Nline
ASS
$MM -o "$OUT/ass_forced.mkv" "$OUT/flac.mka" --forced-display-flag 0 "$TMP/s.ass"

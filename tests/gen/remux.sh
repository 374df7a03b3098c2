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

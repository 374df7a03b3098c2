#!/bin/sh
# Makes the fixtures of the whole-job tests in tests/data/jobs (tests/jobs) from synthetic
# signals. Needs ffmpeg, mkvmerge and python3. Run from anywhere; outputs are committed.
set -eu
OUT="$(cd "$(dirname "$0")/../data/jobs" && pwd)"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
FF="ffmpeg -hide_banner -loglevel error -y -bitexact"
MM="mkvmerge -q --no-date --disable-track-statistics-tags"

# A BITMAPINFOHEADER video (V_MS/VFW/FOURCC) with Opus audio, which AVI cannot carry.
$FF -f lavfi -i testsrc=size=32x32:rate=10:duration=0.5 -c:v mpeg4 -q:v 20 "$TMP/v.avi"
$FF -f lavfi -i "sine=frequency=440:duration=0.5" -c:a libopus -b:a 16k "$TMP/a.opus"
$MM -o "$OUT/vfw_opus.mkv" "$TMP/v.avi" "$TMP/a.opus"

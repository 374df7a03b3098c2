#!/usr/bin/env bash
# Fixtures for the video form changes between AVI and Matroska: H.264 (with B-frames, and
# without, which x264 gives another picture order type) and MPEG-4 visual (with B-frames) in
# AVI and in Matroska, each a second of 64x48 at 25 fps; and the AVI one with its B-frames
# packed (pack_bframes.py).
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/data/videocodecs"
mkdir -p "$out"
ff() { ffmpeg -v error -y -bitexact -f lavfi -i testsrc=size=64x48:rate=25:duration=1 "$@"; }
x264() { echo "-c:v libx264 -preset veryfast -g 12 -x264-params bframes=$1:b-pyramid=${2:-none}"; }
ff $(x264 2 normal) -vtag H264 "$out/h264-b.avi"
ff $(x264 0) -vtag X264 "$out/h264-nob.avi"
ff -c:v mpeg4 -bf 1 -g 12 -q:v 5 -vtag XVID "$out/asp-b.avi"
ff $(x264 2 normal) "$out/h264-b.mkv"
ff -c:v mpeg4 -bf 1 -g 12 -q:v 5 "$out/asp-b.mkv"
# With audio from the same file, which the job rewinds after looking at the first video frame.
ffmpeg -v error -y -bitexact -f lavfi -i testsrc=size=64x48:rate=25:duration=1 -f lavfi -i sine=duration=1:sample_rate=22050 \
  $(x264 2 normal) -c:a libmp3lame -b:a 32k "$out/h264-mp3.mkv"
python3 "$(dirname "$0")/pack_bframes.py" "$out/asp-b.avi" "$out/asp-packed.avi"
ffmpeg -v error -y -bitexact -f lavfi -i testsrc=size=64x48:rate=25:duration=0.2 -c:v mpeg2video "$out/mpeg2.mkv"  # a codec AVI output refuses

#!/usr/bin/env bash
# Matroska files whose stored times are not a plain run from 0, for the timing tests:
#  gap.mkv     video, AC3 (2 ch, 192 kbit/s) and MP3; each audio track misses a stretch of
#              frames (packets cut by ffmpeg, as a recording that lost them), mkvmerge
#              writes the file with a V_MS/VFW/FOURCC video track.
#  offset.mkv  video starting at 10 s and AC3 at 10.2 s (a live recording's times).
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/data/timing"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -y -bitexact "$@"; }
mm() { mkvmerge -q --no-date --disable-track-statistics-tags "$@"; }

ff -f lavfi -i "testsrc=size=64x48:rate=25:duration=2" -c:v mpeg4 -g 12 -q:v 20 -vtag XVID "$tmp/v.avi"
ff -f lavfi -i "sine=frequency=660:duration=2" -ar 48000 -ac 2 -c:a ac3 -b:a 192k "$tmp/a.ac3"
ff -f lavfi -i "sine=frequency=440:duration=2" -ar 44100 -c:a libmp3lame -b:a 32k "$tmp/a.mp3"
# Frames 25-37 of the AC3 (0.83-1.24 s) and 30-45 of the MP3 (0.78-1.2 s) are cut.
ff -i "$tmp/a.ac3" -i "$tmp/a.mp3" -map 0 -map 1 -c copy \
   -bsf:a:0 "noise=drop=between(n\,25\,37)" -bsf:a:1 "noise=drop=between(n\,30\,45)" "$tmp/gap.mka"
mm -o "$out/gap.mkv" "$tmp/v.avi" "$tmp/gap.mka"
mm -o "$out/offset.mkv" --sync 0:10000 "$tmp/v.avi" --sync 0:10200 "$tmp/a.ac3"
ls -l "$out"

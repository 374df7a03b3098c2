#!/usr/bin/env bash
# Fixtures for the video sources and video jobs: Matroska files with video written by
# mkvmerge (a V_MS/VFW/FOURCC track) and by ffmpeg (H.264 with B-frames), with several
# audio and subtitle tracks, chapters, and a pair to join. Small: 128x96, a few seconds.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/data/video"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -v error -y -bitexact "$@"; }
src() { echo "testsrc=size=128x96:rate=$1:duration=$2"; }
sine() { echo "sine=frequency=$1:sample_rate=$2:duration=$3"; }

cat > "$tmp/a.srt" <<'SRT'
1
00:00:00,500 --> 00:00:01,200
one

2
00:00:02,000 --> 00:00:02,800
two
SRT
cat > "$tmp/chapters.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Chapters>
  <EditionEntry>
    <ChapterAtom>
      <ChapterUID>11</ChapterUID>
      <ChapterTimeStart>00:00:00.000</ChapterTimeStart>
      <ChapterDisplay><ChapterString>Start</ChapterString><ChapterLanguage>eng</ChapterLanguage></ChapterDisplay>
    </ChapterAtom>
    <ChapterAtom>
      <ChapterUID>12</ChapterUID>
      <ChapterTimeStart>00:00:01.600</ChapterTimeStart>
      <ChapterDisplay><ChapterString>Middle</ChapterString><ChapterLanguage>eng</ChapterLanguage></ChapterDisplay>
    </ChapterAtom>
  </EditionEntry>
</Chapters>
XML

# MPEG-4 Part 2 in AVI (key frame every 12 frames) with MP3, then rewritten by mkvmerge,
# which keeps the AVI stream format as V_MS/VFW/FOURCC; an AC3 track and SRT beside it.
ff -f lavfi -i "$(src 25 3)" -f lavfi -i "$(sine 440 44100 2.9)" -c:v mpeg4 -g 12 -q:v 24 \
   -vtag XVID -c:a libmp3lame -b:a 64k -ac 1 "$tmp/asp.avi"
ff -f lavfi -i "$(sine 300 48000 3)" -ac 2 -c:a ac3 -b:a 96k "$tmp/b.ac3"
mkvmerge -q -o "$out/mkvmerge_vfw.mkv" --chapters "$tmp/chapters.xml" "$tmp/asp.avi" \
   --language 0:ger --track-name 0:Effects "$tmp/b.ac3" --language 0:fre "$tmp/a.srt"

# H.264 with B-frames (presentation order differs from storage order) with AAC, AC3 and SRT.
ff -f lavfi -i "$(src 24 3)" -f lavfi -i "$(sine 500 48000 3)" -f lavfi -i "$(sine 700 48000 3)" \
   -i "$tmp/a.srt" -map 0 -map 1 -map 2 -map 3 \
   -c:v libx264 -preset ultrafast -tune zerolatency -x264-params bframes=2:b-adapt=0:keyint=24:scenecut=0 \
   -crf 45 -pix_fmt yuv420p -c:a:0 aac -b:a:0 48k -c:a:1 ac3 -b:a:1 96k -c:s srt \
   "$out/ffmpeg_avc_bframes.mkv"

# Two halves of one clip to join (mkvmerge writes them: same track layout and codec).
ff -f lavfi -i "$(src 25 2)" -f lavfi -i "$(sine 440 44100 2)" -c:v mpeg4 -g 10 -q:v 28 \
   -vtag XVID -c:a libmp3lame -b:a 64k -ac 1 "$tmp/j1.avi"
ff -f lavfi -i "testsrc=size=128x96:rate=25:duration=1.6" -f lavfi -i "$(sine 660 44100 1.6)" \
   -c:v mpeg4 -g 10 -q:v 28 -vtag XVID -c:a libmp3lame -b:a 64k -ac 1 "$tmp/j2.avi"
mkvmerge -q -o "$out/join-1.mkv" --chapters "$tmp/chapters.xml" "$tmp/j1.avi"
mkvmerge -q -o "$out/join-2.mkv" "$tmp/j2.avi"
ls -l "$out"

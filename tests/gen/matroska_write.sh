#!/bin/sh
# Fixtures for the Matroska writer tests: short elementary streams from synthetic signals,
# each with an index "<file>.idx" (one line per frame: byte offset, size, key flag) taken
# from ffprobe, so the tests can cut frames without parsing the codecs themselves.
set -e
out="$(dirname "$0")/../data/matroska_write"
mkdir -p "$out"
cd "$out"
ff="ffmpeg -hide_banner -loglevel error -y"
$ff -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" -ac 2 -c:a ac3 -b:a 96k sine.ac3
$ff -f lavfi -i "sine=frequency=660:sample_rate=44100:duration=3" -ac 1 -c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 0 sine.mp3
$ff -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:duration=3:amplitude=0.2" -ac 2 -c:a aac -b:a 64k -f adts noise.aac
$ff -f lavfi -i "testsrc=size=160x120:rate=25:duration=3" -c:v mpeg4 -g 25 -bf 0 -q:v 6 -f m4v video.m4v
for f in sine.ac3 sine.mp3 noise.aac video.m4v; do
  ffprobe -v error -show_entries packet=pos,size,flags -of csv=p=0 "$f" | tr -d '_' > "$f.idx"
done

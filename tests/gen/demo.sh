#!/usr/bin/env bash
# Sample media of the demo job (data/demo): eight seconds of synthetic video with music (an
# AVI file), commentary, effects and a subtitle file. Small on purpose: the repo ships them.
set -euo pipefail
out="$(cd "$(dirname "$0")/../.." && pwd)/data/demo"
mkdir -p "$out"
ff() { ffmpeg -v error -y -bitexact "$@"; }

# Music: a slowly changing chord, MP3 stereo 96 kbps.
ff -f lavfi -i "aevalsrc='0.2*sin(2*PI*(220+20*floor(t/2))*t)+0.2*sin(2*PI*330*t)|0.2*sin(2*PI*277*t)+0.2*sin(2*PI*440*t)':s=44100:d=8" \
   -c:a libmp3lame -b:a 96k -write_xing 0 -id3v2_version 0 "$out/music.mp3"
# Commentary: pink noise, AAC mono 48 kbps in ADTS frames.
ff -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:duration=8:amplitude=0.2" \
   -c:a aac -b:a 48k -f adts "$out/commentary.aac"
# Effects: short beeps, AC3 stereo 192 kbps (a format the silence files fill, so that a delay
# on this track is filled with silence in AVI output).
ff -f lavfi -i "sine=frequency=880:sample_rate=48000:duration=8" \
   -af "volume='if(lt(mod(t,1),0.1),1,0)':eval=frame" -ac 2 -c:a ac3 -b:a 192k "$out/effects.ac3"

# The video: eight seconds of a moving test picture, MPEG-4 Part 2 at 160x90 (a key frame
# every 2 s), in an AVI file with the music as its audio stream.
ff -f lavfi -i "testsrc2=size=160x90:rate=25:duration=8" -i "$out/music.mp3" -map 0:v -map 1:a \
   -c:v mpeg4 -vtag XVID -q:v 31 -g 50 -c:a copy "$out/video.avi"

printf '%s\r\n' \
  1 "00:00:00,500 --> 00:00:02,500" "Bramel demo: music, commentary and effects" "" \
  2 "00:00:04,000 --> 00:00:06,000" "Main part, scene one" "" \
  3 "00:00:06,000 --> 00:00:07,500" "Main part, scene two" "" > "$out/subtitles.srt"
ls -l "$out"

#!/usr/bin/env bash
# Fixtures for the source list: one small file per kind the list recognises by content that
# other fixture sets lack, a file name carrying a delay, chapter files, two Matroska files
# to join and two damaged files.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/data/sourcelist"
mkdir -p "$out"
ff() { ffmpeg -v error -y -bitexact "$@"; }
sine() { echo "sine=frequency=$1:sample_rate=$2:duration=$3"; }

# PCM in a WAV file: 16-bit mono at 8 kHz, one second.
ff -f lavfi -i "$(sine 440 8000 1)" -c:a pcm_s16le "$out/tone8k.wav"
# DTS core at 48 kHz stereo, half a second.
ff -f lavfi -i "$(sine 500 48000 0.5)" -ac 2 -c:a dca -strict -2 -b:a 768k -f dts "$out/tone.dts"
# AC3 whose name carries a delay.
ff -f lavfi -i "$(sine 300 48000 0.5)" -ac 2 -c:a ac3 -b:a 128k -f ac3 "$out/Track DELAY -120ms.ac3"
# MPEG audio at 48 kHz, to be refused when joined with a 44.1 kHz file.
ff -f lavfi -i "$(sine 600 48000 0.5)" -ac 2 -c:a libmp3lame -b:a 128k -write_xing 0 \
   -id3v2_version 0 "$out/tone48k.mp3"

# Two Matroska files without video (MP3 and SRT) for joining; the first carries chapters.
cat > "$out/part.srt" <<'SRT'
1
00:00:00,200 --> 00:00:00,800
first

2
00:00:01,000 --> 00:00:01,500
second
SRT
cat > "$out/mkvchapters.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Chapters>
  <EditionEntry>
    <ChapterAtom>
      <ChapterUID>1001</ChapterUID>
      <ChapterTimeStart>00:00:00.000</ChapterTimeStart>
      <ChapterDisplay><ChapterString>Opening</ChapterString><ChapterLanguage>eng</ChapterLanguage></ChapterDisplay>
    </ChapterAtom>
    <ChapterAtom>
      <ChapterUID>1002</ChapterUID>
      <ChapterTimeStart>00:00:01.000</ChapterTimeStart>
      <ChapterDisplay><ChapterString>Later</ChapterString><ChapterLanguage>eng</ChapterLanguage></ChapterDisplay>
    </ChapterAtom>
  </EditionEntry>
</Chapters>
XML
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
ff -f lavfi -i "$(sine 400 44100 2)" -ac 2 -c:a libmp3lame -b:a 96k -write_xing 0 -id3v2_version 0 "$tmp/a.mp3"
ff -f lavfi -i "$(sine 800 44100 2)" -ac 2 -c:a libmp3lame -b:a 96k -write_xing 0 -id3v2_version 0 "$tmp/b.mp3"
mkvmerge -q -o "$out/join-a.mkv" --chapters "$out/mkvchapters.xml" \
  --language 0:ger --track-name 0:Musik "$tmp/a.mp3" --language 0:eng "$out/part.srt"
mkvmerge -q -o "$out/join-b.mkv" --language 0:ger --track-name 0:Musik "$tmp/b.mp3" \
  --language 0:eng "$out/part.srt"
rm "$out/part.srt"

# A chapter file in the program's own layout and an I-frame list.
printf '\xef\xbb\xbf<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE Chapters SYSTEM "matroskachapters.dtd">\n<Chapters>\r\n<EditionEntry>\r\n<ChapterAtom>\r\n<ChapterTimeStart>00:00:00.000</ChapterTimeStart>\r\n<ChapterDisplay>\r\n<ChapterString>One</ChapterString>\r\n<ChapterLanguage>eng</ChapterLanguage>\r\n</ChapterDisplay>\r\n</ChapterAtom>\r\n<ChapterAtom>\r\n<ChapterTimeStart>00:01:00.000</ChapterTimeStart>\r\n<ChapterTimeEnd>00:02:00.000</ChapterTimeEnd>\r\n<ChapterDisplay>\r\n<ChapterString>Two</ChapterString>\r\n<ChapterLanguage>ger</ChapterLanguage>\r\n</ChapterDisplay>\r\n</ChapterAtom>\r\n</EditionEntry>\r\n</Chapters>\r\n' > "$out/chapters.xml"
printf '$Spruce_IFrame_List\r\n00:00:10:00\r\n00:01:00:12\r\nbroken line\r\n' > "$out/iframes.txt"

# Neither media nor chapters: a plain note.
printf 'Shopping list\nmilk\nbread\n' > "$out/note.txt"
# Damaged files: a Matroska file cut inside its header, an MPEG audio file of one partial frame.
head -c 300 "$out/join-a.mkv" > "$out/truncated.mkv"
head -c 200 "$out/tone48k.mp3" > "$out/truncated.mp3"

#!/usr/bin/env bash
# Inputs of the worked examples in docs/examples that data/demo and the other fixture sets
# lack: a recording long enough to be cut every minute, and chapter files for the demo music.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/data/docs"
mkdir -p "$out"

# Two and a half minutes of quiet mono AAC at 8 kHz: long, yet only a few KB.
ffmpeg -v error -y -bitexact -f lavfi -i "anullsrc=r=8000:cl=mono" -t 150 \
  -c:a aac -b:a 8k -f adts "$out/talk.aac"

# Matroska chapter XML for data/demo/music.mp3 (8 s).
cat > "$out/music-chapters.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Chapters>
  <EditionEntry>
    <ChapterAtom>
      <ChapterTimeStart>00:00:00.000</ChapterTimeStart>
      <ChapterDisplay><ChapterString>Theme</ChapterString><ChapterLanguage>eng</ChapterLanguage></ChapterDisplay>
    </ChapterAtom>
    <ChapterAtom>
      <ChapterTimeStart>00:00:03.000</ChapterTimeStart>
      <ChapterDisplay><ChapterString>Variation</ChapterString><ChapterLanguage>eng</ChapterLanguage></ChapterDisplay>
    </ChapterAtom>
    <ChapterAtom>
      <ChapterTimeStart>00:00:06.500</ChapterTimeStart>
      <ChapterDisplay><ChapterString>Coda</ChapterString><ChapterLanguage>eng</ChapterLanguage></ChapterDisplay>
    </ChapterAtom>
  </EditionEntry>
</Chapters>
XML

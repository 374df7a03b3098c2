#!/bin/sh
# Writes the small hand-made subtitle, chapter and I-frame fixtures of tests/subtitles.
# Every file is plain text written byte for byte here, so the script is the reference.
set -e
out="$(dirname "$0")/../data/subtitles"
mkdir -p "$out"
cd "$out"

# Three entries, UTF-8 without mark, one with two lines and an accented letter.
printf '1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nTwo\r\nlines \303\251t\303\251\r\n\r\n3\r\n01:02:03,456 --> 01:02:05,000\r\nLast\r\n\r\n' > basic.srt
# The same with the UTF-8 mark.
printf '\357\273\277' > bom.srt; cat basic.srt >> bom.srt
# Windows-1252: e acute is one byte.
printf '1\r\n00:00:01,000 --> 00:00:02,000\r\nt\351l\351\r\n\r\n' > ansi.srt
# Positioned entries; the second has X2 000 and is left out of renderings.
printf '1\r\n00:00:01,000 --> 00:00:02,000  X1:010 X2:100 Y1:020 Y2:200\r\nplaced\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000  X1:010 X2:000 Y1:020 Y2:200\r\nhidden\r\n\r\n3\r\n00:00:05,000 --> 00:00:06,000\r\nafter\r\n\r\n' > positioned.srt
# Second counter out of sequence: not SRT.
printf '1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n\r\n3\r\n00:00:03,000 --> 00:00:04,000\r\nB\r\n\r\n' > badcounter.srt
# Two empty lines end the reading: only the first entry counts.
printf '1\n00:00:01,000 --> 00:00:02,000\nA\n\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n\n' > twoblank.srt
# The end of the second entry lies before its begin.
printf '1\r\n00:00:01,000 --> 00:00:02,000\r\nok\r\n\r\n2\r\n00:00:05,000 --> 00:00:04,000\r\nbackwards\r\n\r\n' > negative.srt
# The SSA dialect with the UTF-8 mark; one foreign dialogue line is ignored and one event
# refers to its style with a leading '*'.
{
  printf '\357\273\277[Script Info]\r\n'
  printf 'Title: Sample\r\nScriptType: v4.00+\r\nPlayResX: 640\r\nTimer: 100.0000\r\n\r\n'
  printf '[V4+ Styles]\r\n'
  printf 'Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, TertiaryColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\r\n'
  printf 'Style: Default,Arial,20,&H00FFFFFF,&H0000FFFF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,1,2,10,10,10,0\r\n'
  printf 'Style: Top,Arial,18,&H00FFFFFF,&H0000FFFF,&H00000000,&H80000000,-1,0,0,0,100,100,0,0,1,2,1,8,10,10,10,0\r\n\r\n'
  printf '[Events]\r\n'
  printf 'Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n'
  printf 'Dialogue: XSU=0,0:00:01.00,0:00:02.50,Default,,0000,0000,0000,,Hello, world\r\n'
  printf 'Dialogue: 0,0:00:02.00,0:00:03.00,Default,,0000,0000,0000,,not ours\r\n'
  printf 'Dialogue: XSU=0,0:00:03.00,0:00:04.20,*Top,Bob,0010,0020,0030,,Up {\\b1}here\r\n'
} > basic.xsu
# Chapter XML as another tool lays it out: indented, an entity, no language on one display,
# a nested chapter and an open end.
cat > chapters.xml <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Chapters>
  <EditionEntry>
    <ChapterAtom>
      <ChapterTimeStart>00:00:00.000</ChapterTimeStart>
      <ChapterTimeEnd>00:00:01.500</ChapterTimeEnd>
      <ChapterDisplay>
        <ChapterString>Intro &amp; titles</ChapterString>
        <ChapterLanguage>eng</ChapterLanguage>
      </ChapterDisplay>
      <ChapterDisplay>
        <ChapterString>Vorspann</ChapterString>
      </ChapterDisplay>
    </ChapterAtom>
    <ChapterAtom>
      <ChapterTimeStart>00:00:01.500</ChapterTimeStart>
      <ChapterFlagHidden>1</ChapterFlagHidden>
      <ChapterDisplay>
        <ChapterString>Main</ChapterString>
        <ChapterLanguage>ger</ChapterLanguage>
      </ChapterDisplay>
      <ChapterAtom>
        <ChapterTimeStart>00:00:02.000</ChapterTimeStart>
        <ChapterFlagEnabled>0</ChapterFlagEnabled>
        <ChapterDisplay><ChapterString>Part a</ChapterString><ChapterLanguage>ger</ChapterLanguage></ChapterDisplay>
      </ChapterAtom>
      <ChapterAtom>
        <ChapterTimeStart>00:00:02.500</ChapterTimeStart>
        <ChapterDisplay><ChapterString>Part b</ChapterString><ChapterLanguage>ger</ChapterLanguage></ChapterDisplay>
      </ChapterAtom>
    </ChapterAtom>
  </EditionEntry>
</Chapters>
XML
# An I-frame list: 25 fps frames (ff < 26), a 30 fps frame, and a line that is no timecode.
printf '$Spruce_IFrame_List\r\n00:00:00:00\r\n00:01:02:10\r\nnot a time\r\n01:00:00:29\r\n00:00:05\r\n' > iframes.txt
printf 'no marker\r\n00:00:01:00\r\n' > iframes_nomarker.txt

# A four-second tone that the peer tests mux with chapters written by the program.
if command -v ffmpeg >/dev/null 2>&1; then
  ffmpeg -v error -f lavfi -i sine=frequency=440:duration=4 -ac 1 -ar 8000 \
    -c:a libmp3lame -b:a 16k -map_metadata -1 -fflags +bitexact -y tone.mp3
fi

# A Matroska file with the tone, an SRT track, an ASS track (zlib-compressed) and chapters,
# for the Matroska subtitle source and chapter import.
if command -v ffmpeg >/dev/null 2>&1 && command -v mkvmerge >/dev/null 2>&1; then
  ffmpeg -v error -i basic.srt -y /tmp/bramel-basic.ass
  mkvmerge -q -o subs.mkv --chapters chapters.xml --no-date tone.mp3 \
    --language 0:ger --track-name 0:Text basic.srt \
    --compression 0:zlib /tmp/bramel-basic.ass
  rm -f /tmp/bramel-basic.ass
fi

# Standard ASS and SSA as other programs write them: ffmpeg's ASS of basic.srt; an editor's
# file with layers, a second style, a comment line, a section of its own and commas in the
# text; an SSA v4 file ("[V4 Styles]", "Marked=" events); and an ASS file without events.
if command -v ffmpeg >/dev/null 2>&1; then
  ffmpeg -v error -i basic.srt -y ffmpeg.ass
fi
{
  printf '\357\273\277[Script Info]\r\n; Script generated by an editor\r\nTitle: Layers\r\n'
  printf 'ScriptType: v4.00+\r\nWrapStyle: 0\r\nPlayResX: 640\r\nPlayResY: 360\r\n'
  printf 'ScaledBorderAndShadow: yes\r\nYCbCr Matrix: TV.601\r\n\r\n'
  printf '[Aegisub Project Garbage]\r\nActive Line: 2\r\n\r\n'
  printf '[V4+ Styles]\r\n'
  printf 'Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\r\n'
  printf 'Style: Default,Arial,24,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1\r\n'
  printf 'Style: Sign,Times New Roman,30,&H0000FFFF,&H000000FF,&H00202020,&H80000000,-1,0,0,0,100,100,0,0,1,3,0,8,20,20,30,1\r\n\r\n'
  printf '[Events]\r\n'
  printf 'Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n'
  printf 'Dialogue: 0,0:00:00.50,0:00:01.80,Default,Anna,0,0,0,,Hello, how are you?\r\n'
  printf 'Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,a note for the translator\r\n'
  printf 'Dialogue: 1,0:00:01.00,0:00:02.60,Sign,,0,0,0,Banner;8,{\\pos(320,40)}CAF\303\211\r\n'
  printf 'Dialogue: 0,0:00:02.00,0:00:02.90,Default,Ben,0,0,15,,Fine,\\Nthanks.\r\n'
} > editor.ass
{
  printf '[Script Info]\r\nTitle: Old style\r\nScriptType: v4.00\r\nPlayResX: 384\r\nPlayResY: 288\r\n\r\n'
  printf '[V4 Styles]\r\n'
  printf 'Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, TertiaryColour, BackColour, Bold, Italic, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, AlphaLevel, Encoding\r\n'
  printf 'Style: Default,Arial,20,16777215,65535,65535,0,0,0,1,2,0,2,10,10,10,0,0\r\n'
  printf 'Style: Top,Arial,18,16777215,65535,65535,0,-1,0,1,2,0,6,10,10,10,0,0\r\n\r\n'
  printf '[Events]\r\n'
  printf 'Format: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n'
  printf 'Dialogue: Marked=0,0:00:00.40,0:00:01.50,Default,,0000,0000,0000,,First, with a comma\r\n'
  printf 'Dialogue: Marked=0,0:00:02.00,0:00:02.80,Top,Bob,0000,0000,0000,,Up here\r\n'
} > legacy.ssa
{
  printf '[Script Info]\r\nScriptType: v4.00+\r\n\r\n[V4+ Styles]\r\n'
  printf 'Format: Name, Fontname, Fontsize\r\nStyle: Default,Arial,20\r\n\r\n'
  printf '[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n'
} > noevents.ass

# Files that must not open, one reason each (the table in subtitle_test.cpp names them).
mkdir -p invalid
printf 'GAB2\000\002\000\001\120\000\000' > invalid/gab2-long-name.bin
printf 'GAB2\000\002\000\010\000\000\000A\000' > invalid/gab2-cut.bin
printf '[Script Info]\r\nTitle: x\r\n' > invalid/ssa-no-styles.xsu
printf '[Script Info]\r\n[V4+ Styles]\r\nStyle: Default,Arial\r\n[Events]\r\n' > invalid/ssa-no-format.xsu
printf '[Script Info]\r\n[V4+ Styles]\r\nFormat: Name\r\nStyle: Default\r\n' > invalid/ssa-no-events.xsu
printf 'abcdef[Script Info]\r\n[V4+ Styles]\r\nFormat: Name\r\n[Events]\r\nFormat: Text\r\n' > invalid/ssa-late-script-info.xsu
printf '0\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n\r\n' > invalid/srt-counter-zero.srt
: > invalid/empty.srt

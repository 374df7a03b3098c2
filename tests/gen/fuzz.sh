#!/bin/sh
# Makes the fuzzers' dictionaries (tests/fuzz/dictionaries) and the seeds of the targets whose
# inputs are no media files (AVI writer, language file, resolution, text reader). The EBML ids
# and script keywords are taken from the sources, so the dictionaries follow the code. Run from
# anywhere; outputs are committed. scripts/test.sh says which target reads which dictionary.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
top="$here/../.."
fuzz="$here/../fuzz"
dicts="$fuzz/dictionaries"
mkdir -p "$dicts"

# ---- dictionaries (libFuzzer form: one "quoted" token per line, bytes as \xNN)

# Every element id of the Matroska table, then the texts readers compare.
{
  echo "# EBML element ids of the Matroska table, doc types, codec ids and size forms"
  sed -n 's/^ *X(\([A-Z0-9_]*\), *"[^"]*", *0x\([0-9A-Fa-f]*\),.*/\1 \2/p' "$top/matroska/elements.h" |
    while read -r name id; do
      printf '%s="' "$(echo "$name" | tr 'A-Z' 'a-z')"
      echo "$id" | sed 's/\(..\)/\\x\1/g' | tr -d '\n'
      echo '"'
    done
  for t in matroska webm A_AAC A_AAC/MPEG4/LC A_AAC/MPEG4/LC/SBR A_VORBIS A_MPEG/L3 A_MPEG/L2 A_AC3 A_DTS \
           A_PCM/INT/LIT A_MS/ACM S_TEXT/UTF8 S_TEXT/SSA S_TEXT/ASS S_VOBSUB V_MS/VFW/FOURCC V_MPEG4/ISO/AVC \
           V_MPEG4/ISO/ASP; do
    echo "\"$t\""
  done
  echo 'unknown_size="\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF"'
  echo 'size_8="\x01\x00\x00\x00\x00\x00\x00\x08"'
  echo 'size_0="\x80"'
} >"$dicts/ebml.dict"

# RIFF, AVI and OpenDML chunk codes, list types, stream types, format tags (little-endian).
{
  echo "# RIFF FourCCs of AVI, OpenDML, WAV and CD images; stream types and audio format tags"
  for c in RIFF LIST "AVI " AVIX "WAVE" CDXA hdrl avih strl strh strf strn strd indx odml dmlh movi "rec " \
           idx1 ix00 ix01 ix02 00dc 00db 00pc 01wb 02wb 03wb 02tx vids auds txts JUNK INFO ISFT INAM "fmt " data \
           fact GAB2 FMP4 XVID DIVX DX50 H264 MJPG; do
    echo "\"$c\""
  done
  for tag in 01\\x00 55\\x00 50\\x00 ff\\x00 00\\x20 01\\x20 4f\\x67 6f\\x56 61\\x01 6d\\x70; do
    echo "\"\\x$tag\""
  done
  echo 'size_0="\x00\x00\x00\x00"'
  echo 'size_max="\xff\xff\xff\xff"'
} >"$dicts/riff.dict"

# MP4 and QuickTime box types and sample entries the reader compares, from its sources.
{
  echo "# MP4 box types and sample entry codes of the reader"
  cat "$top"/mp4/*.cpp | grep -o 'Tag("[^"]\{4\}")' | sed 's/Tag(\("[^"]*"\))/\1/' | sort -u
  echo 'size_1="\x00\x00\x00\x01"'
  echo 'size_0="\x00\x00\x00\x00"'
  echo 'size_max="\xff\xff\xff\xff"'
} >"$dicts/mp4.dict"

# Elementary audio: sync words, headers and tags the parsers look for.
cat >"$dicts/audio.dict" <<'EOF'
# Sync words and headers of MPEG audio, AC3, DTS, ADTS and Ogg Vorbis
"\xff\xfb"
"\xff\xfa"
"\xff\xf3"
"\xff\xfd"
"\x0b\x77"
"\x7f\xfe\x80\x01"
"\xff\xf1"
"\xff\xf9"
"OggS"
"\x01vorbis"
"\x03vorbis"
"\x05vorbis"
"BCV"
"ID3"
"TAG"
"Xing"
"Info"
EOF

# Script statements and option names, from the script and option tables.
{
  echo "# Statements, option names and words of the script language"
  cat "$top/app/script.cpp" "$top/app/options.cpp" | grep -o '"[A-Z][A-Z0-9]\{1,\}"' | sort -u
  for w in "SET OPTION" "SET OUTPUT OPTIONS" "SET INPUT OPTIONS" "WITH" "END WITH" "ADD VIDEOSOURCE" \
           "SELECT FILE" "DESELECT AUDIO" "Files"; do
    echo "\"$w\""
  done
} >"$dicts/script.dict"

# Subtitle and chapter texts.
cat >"$dicts/subtitles.dict" <<'EOF'
# SRT, SSA/ASS and the event dialect; chapter XML, I-frame lists and chapter scripts
" --> "
"00:00:01,000"
"0:00:01.00"
"[Script Info]"
"[V4 Styles]"
"[V4+ Styles]"
"[Events]"
"ScriptType: v4.00+"
"Format:"
"Style:"
"Dialogue:"
"Comment:"
"Layer"
"Start"
"End"
"Text"
"{\\pos("
"\\N"
"<Chapters>"
"<EditionEntry>"
"<ChapterAtom>"
"<ChapterTimeStart>"
"<ChapterTimeEnd>"
"<ChapterDisplay>"
"<ChapterString>"
"<ChapterLanguage>"
"<ChapterUID>"
"<?xml version=\"1.0\"?>"
"\xef\xbb\xbf"
EOF

# ---- seeds

# AVI writer: a mode byte (OpenDML, legacy index, record lists, low overhead, alignment), the
# audio stream count, the RIFF and AVIX limits, the index interval, then (op, arg) pairs.
mkdir -p "$fuzz/fuzz_aviwriter"
python3 - "$fuzz/fuzz_aviwriter" <<'EOF'
import os, sys
out = sys.argv[1]
def seed(name, head, ops):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes(head) + bytes(b for op in ops for b in op))
# op % (1 + audio) picks the stream, 0x08 makes a video frame key, 0x10 multiplies the size
# by 257, 0xC0.. flushes, 0xE0.. opens or closes a record list.
seed("standard-one-audio", [0x00, 1, 0, 0, 3], [(0x08, 40), (0x01, 100), (0x02, 30), (0x03, 100)] * 6)
seed("opendml-parts-legacy-reclists", [0x07, 2, 0, 0, 1],
     [(0xE0, 0), (0x18, 8), (0x01, 200), (0x02, 200), (0xE0, 0), (0x03, 60), (0xC0, 0)] * 8)
seed("opendml-lowoverhead-aligned", [0x19, 1, 1, 1, 5], [(0x18, 3), (0x11, 2), (0x00, 0), (0x01, 0)] * 10)
seed("standard-empty-and-large", [0x10, 3, 2, 0, 2], [(0x08, 0), (0x11, 255), (0x02, 0), (0x13, 1), (0xC0, 0)] * 4)
EOF

# Language files: the head of each shipped language, and one with damaged entries.
mkdir -p "$fuzz/fuzz_langfile"
for lang in English German; do head -n 120 "$top/data/lang/$lang.lng" >"$fuzz/fuzz_langfile/$lang-head.lng"; done
printf 'SysBramel\r\nbroken entries\r\nNAME\r\nTest\r\n\r\n101\r\nOne %%s\r\n\r\nx12\r\nnot a number\r\n\r\n102\r\n\r\n\r\n101\r\ntwice\r\n\r\n99999999999\r\nhuge\r\n' \
  >"$fuzz/fuzz_langfile/damaged.lng"

# Resolutions: sizes, aspect ratios, decimal commas and what is refused.
mkdir -p "$fuzz/fuzz_parseresolution"
i=0
for r in 720x576 1920X1080 16:9 2.35:1 4,5:3 0.5x0.5 x576 720x 12345678901234567890123x1; do
  printf '%s' "$r" >"$fuzz/fuzz_parseresolution/res$i"
  i=$((i + 1))
done

# Text files: each byte-order mark, each line end, ANSI bytes, a NUL.
mkdir -p "$fuzz/fuzz_textfilereader"
t="$fuzz/fuzz_textfilereader"
printf '\357\273\277first line\r\nzweite Zeile \303\244\r\nlast' >"$t/utf8-bom-crlf"
printf '\377\376a\000\r\000\n\000\344\000\n\000' >"$t/utf16le-bom"
printf '\376\377\000a\000\n\000\344\000\r' >"$t/utf16be-bom"
printf 'ANSI \344\366\374\rmac line\nunix line\n\000after nul\n' >"$t/ansi-mixed"

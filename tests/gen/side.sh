#!/usr/bin/env bash
# Fixtures of the side functions (extraction, reports, JSON): small Matroska files with
# video, several audio kinds, SRT and ASS subtitles, names, languages, flags, nested
# chapters, an attachment and a global tag; and a damaged copy with an absurd size.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/data/side"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -v error -y -bitexact "$@"; }

ff -f lavfi -i "testsrc=size=96x64:rate=10:duration=1" -c:v mpeg4 -q:v 20 -g 5 "$tmp/v.avi"
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1.5" -c:a libmp3lame -b:a 32k "$tmp/a.mp3"
ff -f lavfi -i "sine=frequency=660:sample_rate=48000:duration=1.5" -c:a aac -b:a 24k -f adts "$tmp/a.aac"
ff -f lavfi -i "sine=frequency=880:sample_rate=48000:duration=1.5" -c:a ac3 -b:a 64k "$tmp/a.ac3"
printf '1\n00:00:00,100 --> 00:00:00,600\nHello, "world"\n\n2\n00:00:00,700 --> 00:00:01,300\nZweite Zeile\nmit \xc3\xbc\n\n' > "$tmp/s.srt"
cat > "$tmp/s.ass" <<'ASS'
[Script Info]
ScriptType: v4.00+
PlayResX: 384
PlayResY: 288

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.20,0:00:00.80,Default,,0,0,0,,First {\i1}line{\i0}
Dialogue: 1,0:00:00.90,0:00:01.40,Default,,0,0,0,,Second line
ASS
cat > "$tmp/ch.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Chapters><EditionEntry>
<ChapterAtom><ChapterTimeStart>00:00:00.000</ChapterTimeStart><ChapterTimeEnd>00:00:00.700</ChapterTimeEnd>
<ChapterDisplay><ChapterString>Start</ChapterString><ChapterLanguage>eng</ChapterLanguage></ChapterDisplay>
<ChapterAtom><ChapterTimeStart>00:00:00.300</ChapterTimeStart><ChapterDisplay><ChapterString>Inner</ChapterString></ChapterDisplay></ChapterAtom>
</ChapterAtom>
<ChapterAtom><ChapterTimeStart>00:00:00.700</ChapterTimeStart><ChapterDisplay><ChapterString>End "quoted"</ChapterString></ChapterDisplay></ChapterAtom>
</EditionEntry></Chapters>
XML
cat > "$tmp/tags.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Tags><Tag><Targets/><Simple><Name>COMMENT</Name><String>made for the tests</String></Simple></Tag></Tags>
XML
printf 'attached text\n' > "$tmp/note.txt"

# All kinds in one file, made by mkvmerge.
mkvmerge -q -o "$out/all_kinds.mkv" --title "Side fixture" --chapters "$tmp/ch.xml" --global-tags "$tmp/tags.xml" \
  --attachment-mime-type text/plain --attach-file "$tmp/note.txt" \
  "$tmp/v.avi" \
  --language 0:ger --track-name 0:"Musik \"laut\"" --default-track-flag 0:no "$tmp/a.mp3" \
  --language 0:eng --track-name 0:Kommentar "$tmp/a.aac" \
  --language 0:fre "$tmp/a.ac3" \
  --language 0:eng --track-name 0:Untertitel --forced-display-flag 0:yes "$tmp/s.srt" \
  --language 0:jpn --default-track-flag 0:no "$tmp/s.ass"

# The same streams muxed by ffmpeg (SimpleBlocks, its own defaults), with Vorbis.
if ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libvorbis; then venc=(-c:a libvorbis); else venc=(-strict -2 -c:a vorbis); fi
ff -f lavfi -i "sine=frequency=500:sample_rate=44100:duration=1.5" -ac 2 "${venc[@]}" -q:a 0 "$tmp/a.ogg"
ff -i "$tmp/v.avi" -i "$tmp/a.ogg" -i "$tmp/a.ac3" -i "$tmp/s.ass" -map 0 -map 1 -map 2 -map 3 -c copy \
   -metadata:s:a:0 language=spa -metadata:s:a:0 title="Vorbis track" "$out/ffmpeg_vorbis_ass.mkv"

# A damaged copy: the Segment claims an absurd size and the file is cut in a Cluster.
python3 - "$out/all_kinds.mkv" "$out/damaged.mkv" <<'PY'
import sys
d = bytearray(open(sys.argv[1], 'rb').read())
i = d.find(b'\x18\x53\x80\x67')
d[i + 4:i + 12] = b'\x01\x7f\xff\xff\xff\xff\xff\xfe'
c = d.find(b'\x1f\x43\xb6\x75', i)
open(sys.argv[2], 'wb').write(bytes(d[:c + 900]))
PY

# PCM tracks, which extraction writes as WAV files: little-endian 16-bit mono, and big-endian
# 24-bit stereo (its samples are turned round).
ff -f lavfi -i "sine=frequency=500:sample_rate=8000:duration=0.25" -c:a pcm_s16le "$out/pcm_s16le.mkv"
ff -f lavfi -i "sine=frequency=500:sample_rate=8000:duration=0.1" -ac 2 -c:a pcm_s24be "$out/pcm_s24be.mkv"
ls -l "$out"

# WAV files in the layouts ffmpeg writes past 16 bits or 2 channels (WAVE_FORMAT_EXTENSIBLE),
# and of float samples.
ff -f lavfi -i "sine=frequency=500:sample_rate=8000:duration=0.1" -ac 2 -c:a pcm_s24le "$out/wav_s24.wav"
ff -f lavfi -i "sine=frequency=500:sample_rate=8000:duration=0.05" -ac 6 -c:a pcm_s16le "$out/wav_6ch.wav"
ff -f lavfi -i "sine=frequency=500:sample_rate=8000:duration=0.1" -c:a pcm_f32le "$out/wav_f32.wav"

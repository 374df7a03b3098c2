#!/usr/bin/env bash
# Fixtures for the elementary audio sources (MPEG audio, AC3, DTS, WAV): short synthetic
# signals from ffmpeg, plus a few files with junk spliced in where real files have it.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/data/sources"
mkdir -p "$out"
ff() { ffmpeg -v error -y -bitexact "$@"; }
sine() { echo "sine=frequency=$1:sample_rate=$2:duration=$3"; }

# MPEG-1 Layer III CBR at 44.1 kHz: padded and unpadded frames alternate. No Xing frame.
ff -f lavfi -i "$(sine 440 44100 3)" -ac 2 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 \
   "$out/cbr128-44k.mp3"
# VBR from a signal whose loudness changes; one with and one without the Xing frame.
vbrsrc="anoisesrc=color=pink:sample_rate=44100:duration=3:amplitude=0.4"
ff -f lavfi -i "$vbrsrc" -af "volume='if(lt(mod(t,1),0.5),1,0.02)':eval=frame" -ac 2 \
   -c:a libmp3lame -q:a 5 -write_xing 0 -id3v2_version 0 "$out/vbr-44k.mp3"
ff -f lavfi -i "$vbrsrc" -af "volume='if(lt(mod(t,1),0.5),1,0.02)':eval=frame" -ac 2 \
   -c:a libmp3lame -q:a 5 -id3v2_version 0 "$out/vbr-xing-44k.mp3"
# MPEG-2 Layer III, 24 kHz mono.
ff -f lavfi -i "$(sine 300 24000 3)" -c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 0 \
   "$out/mpeg2-24k.mp3"
# Layer II, 48 kHz stereo.
ff -f lavfi -i "$(sine 500 48000 2)" -ac 2 -c:a mp2 -b:a 192k -f mp2 "$out/layer2-48k.mp2"
# Two one-second parts for joining.
ff -f lavfi -i "$(sine 600 44100 1)" -ac 2 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 \
   "$out/join1.mp3"
ff -f lavfi -i "$(sine 700 44100 1)" -ac 2 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 \
   "$out/join2.mp3"

# An ID3v2 tag (padded to about 10 KB) followed by junk that holds false sync words, then
# the frames of the CBR file.
python3 - "$out" <<'PY'
import sys, struct, os
out = sys.argv[1]
frames = open(os.path.join(out, "cbr128-44k.mp3"), "rb").read()
body = b"TIT2" + struct.pack(">I", 12) + b"\0\0" + b"\x03Test title\0"
body += b"\0" * (10000 - len(body))
size = len(body)
ss = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
tag = b"ID3\x04\x00\x00" + ss + body
# Junk: text, a lone sync word that no second frame follows, and filler.
junk = b"junk before the first frame " * 8 + b"\xff\xfb\x90\x64" + b"\x00" * 300 + b"\xff\xe0" + b"x" * 77
open(os.path.join(out, "id3-junk.mp3"), "wb").write(tag + junk + frames)
PY

# AC3 at 48 kHz (192 kbit/s stereo) and 44.1 kHz (192 kbit/s, frame sizes alternate).
ff -f lavfi -i "$(sine 440 48000 3)" -ac 2 -c:a ac3 -b:a 192k "$out/ac3-48k.ac3"
ff -f lavfi -i "$(sine 440 44100 2)" -ac 2 -c:a ac3 -b:a 192k "$out/ac3-44k.ac3"
# 5.1 AC3, 448 kbit/s, one second.
ff -f lavfi -i "$(sine 440 48000 1)" -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" \
   -c:a ac3 -b:a 448k "$out/ac3-51.ac3"
# 48 kHz AC3 with 100 bytes of junk in front and 5000 bytes of garbage after frame 10.
python3 - "$out" <<'PY'
import sys, os
out = sys.argv[1]
data = open(os.path.join(out, "ac3-48k.ac3"), "rb").read()
fs = 768  # 192 kbit/s at 48 kHz
garbage = bytes((i * 37 + 11) % 251 for i in range(5000)).replace(b"\x0b", b"\x0c")
junk = bytes((i * 13 + 5) % 251 for i in range(100)).replace(b"\x0b", b"\x0c")
open(os.path.join(out, "ac3-garbage.ac3"), "wb").write(junk + data[:10 * fs] + garbage + data[10 * fs:])
PY

# DTS core, 48 kHz stereo, one second.
ff -f lavfi -i "$(sine 440 48000 1)" -ac 2 -c:a dca -strict -2 -b:a 768k "$out/dts-48k.dts"

# WAV: 16-bit stereo at 8 kHz with a LIST chunk and an odd-sized chunk before "data".
ff -f lavfi -i "$(sine 440 8000 1)" -ac 2 -c:a pcm_s16le -f s16le "$out/pcm.raw"
python3 - "$out" <<'PY'
import sys, os, struct
out = sys.argv[1]
pcm = open(os.path.join(out, "pcm.raw"), "rb").read()
os.remove(os.path.join(out, "pcm.raw"))
def chunk(cid, body):
    return cid + struct.pack("<I", len(body)) + body + (b"\0" if len(body) & 1 else b"")
fmt = struct.pack("<HHIIHH", 1, 2, 8000, 32000, 4, 16)           # 16-byte fmt, no cbSize
info = b"INFO" + chunk(b"INAM", b"test tone\0")
body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"LIST", info) + chunk(b"odd ", b"abc") + chunk(b"data", pcm)
open(os.path.join(out, "chunks.wav"), "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
ls -l "$out"

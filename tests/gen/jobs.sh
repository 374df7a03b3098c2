#!/bin/sh
# Makes the fixtures of the whole-job tests in tests/data/jobs (tests/jobs) from synthetic
# signals. Needs ffmpeg, mkvmerge and python3. Run from anywhere; outputs are committed.
set -eu
OUT="$(cd "$(dirname "$0")/../data/jobs" && pwd)"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
FF="ffmpeg -hide_banner -loglevel error -y -bitexact"
MM="mkvmerge -q --no-date --disable-track-statistics-tags"

# A BITMAPINFOHEADER video (V_MS/VFW/FOURCC) with Opus audio, which AVI cannot carry.
$FF -f lavfi -i testsrc=size=32x32:rate=10:duration=0.5 -c:v mpeg4 -q:v 20 "$TMP/v.avi"
$FF -f lavfi -i "sine=frequency=440:duration=0.5" -c:a libopus -b:a 16k "$TMP/a.opus"
$MM -o "$OUT/vfw_opus.mkv" "$TMP/v.avi" "$TMP/a.opus"

# A video track whose third frame is stored 20 s before the Cluster's start (a damaged or
# mutated file): a time no Cluster of the output can hold.
# The same for the second block of an AC3 track.
$FF -f lavfi -i testsrc=size=32x32:rate=10:duration=1 -c:v mpeg4 -q:v 20 -g 5 "$TMP/v1.avi"
$MM --timestamp-scale 1000000 -o "$TMP/vneg.mkv" "$TMP/v1.avi"
$FF -f lavfi -i "sine=frequency=440:duration=0.5" -c:a ac3 -b:a 64k "$TMP/a.ac3"
$MM --timestamp-scale 1000000 --disable-lacing -o "$TMP/aneg.mka" "$TMP/a.ac3"
for kind in video audio; do
  if [ $kind = video ]; then IN="$TMP/vneg.mkv" N=2 EXT=mkv; else IN="$TMP/aneg.mka" N=1 EXT=mka; fi
python3 - "$IN" "$OUT/${kind}_block_at_minus_20s.$EXT" $N <<'PY'
import struct, sys
d = bytearray(open(sys.argv[1], 'rb').read())

def vint(at):
    n = 1
    while not d[at] & (0x80 >> (n - 1)):
        n += 1
    return int.from_bytes(d[at:at + n], 'big') & ((1 << (7 * n)) - 1), n

def idlen(at):
    return 1 if d[at] & 0x80 else 2 if d[at] & 0x40 else 3 if d[at] & 0x20 else 4

# The blocks of the first Cluster, in order: SimpleBlocks, and Blocks inside BlockGroups.
at = d.find(b'\x1f\x43\xb6\x75')
size, n = vint(at + 4)
end, at = at + 4 + n + size, at + 4 + n
blocks = []
while at < end:
    il = idlen(at)
    size, n = vint(at + il)
    body = at + il + n
    if d[at:at + il] == b'\xa3':
        blocks.append(body)
    elif d[at:at + il] == b'\xa0':
        q = body
        while q < body + size:
            s2, n2 = vint(q + 1)
            if d[q] == 0xa1:
                blocks.append(q + 1 + n2)
            q += 1 + n2 + s2
    at = body + size
p = blocks[int(sys.argv[3])]
assert d[p] == 0x81  # track 1, then the 16-bit relative timecode
struct.pack_into('>h', d, p + 1, -20000)
open(sys.argv[2], 'wb').write(d)
PY
done

# MP3 in AVI with the constant-bit-rate header (dwScale 1, dwRate in bytes per second,
# dwSampleSize 1, nBlockAlign 1, nBlockSize the frame size), as VirtualDub writes it;
# ffmpeg writes the variable layout, so its header is rewritten.
$FF -f lavfi -i testsrc=size=32x32:rate=10:duration=1 -f lavfi -i "sine=frequency=440:duration=1" \
  -c:v mpeg4 -q:v 20 -g 5 -c:a libmp3lame -ar 48000 -b:a 32k "$TMP/mp3.avi"
python3 - "$TMP/mp3.avi" "$OUT/mp3_cbr_header.avi" <<'PY'
import struct, sys
d = bytearray(open(sys.argv[1], 'rb').read())
at = 0
while True:
    at = d.find(b'strh', at + 1)
    assert at > 0
    if d[at + 8:at + 12] == b'auds':
        break
h = at + 8
f = d.find(b'strf', at) + 8
assert struct.unpack_from('<H', d, f)[0] == 0x55
total = 0
i = d.find(b'movi')
while True:  # the audio chunks of the movi list
    i = d.find(b'01wb', i + 1)
    if i < 0 or d[i - 4:i] == b'idx1':
        break
    n = struct.unpack_from('<I', d, i + 4)[0]
    if d.find(b'idx1') > i:
        total += n
rate = 4000  # 32 kbit/s
frame = 144 * 32000 // 48000  # no padding at 48 kHz
struct.pack_into('<II', d, h + 20, 1, rate)  # dwScale, dwRate
struct.pack_into('<I', d, h + 32, total)     # dwLength in bytes
struct.pack_into('<I', d, h + 44, 1)         # dwSampleSize
struct.pack_into('<H', d, f + 12, 1)         # nBlockAlign
struct.pack_into('<H', d, f + 24, frame)     # nBlockSize
open(sys.argv[2], 'wb').write(d)
PY

# Video of 1.1 s, its MP3 audio running on to 1.65 s.
$FF -f lavfi -i testsrc=size=32x32:rate=10:duration=1 -f lavfi -i "sine=frequency=440:duration=1.6" \
  -c:v mpeg4 -q:v 20 -g 5 -c:a libmp3lame -b:a 32k "$OUT/audio_past_video.avi"

# AAC LC, mono, 24 kHz, with its 2-byte AudioSpecificConfig: a rate at which HE-AAC is
# common, signalled as plain LC.
$FF -f lavfi -i "sine=frequency=440:sample_rate=24000:duration=1" -ac 1 -c:a aac -b:a 24k "$TMP/lc24.aac"
$MM -o "$OUT/aac_lc_mono_24k.mka" --aac-is-sbr 0:0 "$TMP/lc24.aac"

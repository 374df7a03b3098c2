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
$FF -f lavfi -i testsrc=size=32x32:rate=10:duration=1 -c:v mpeg4 -q:v 20 -g 5 "$TMP/v1.avi"
$MM --timestamp-scale 1000000 -o "$TMP/vneg.mkv" "$TMP/v1.avi"
python3 - "$TMP/vneg.mkv" "$OUT/video_block_at_minus_20s.mkv" <<'PY'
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
p = blocks[2]
assert d[p] == 0x81  # track 1, then the 16-bit relative timecode
struct.pack_into('>h', d, p + 1, -20000)
open(sys.argv[2], 'wb').write(d)
PY

#!/usr/bin/env bash
# Fixtures of the AVI repairs in tests/data/repair: ffmpeg's AVI with a wrong
# dwMicroSecPerFrame and dwTotalFrames, and an OpenDML AVI (written by bramel from the same
# file, since ffmpeg writes OpenDML only past 1 GB) with wrong super-index dwDuration
# values and a wrong dwTotalFrames. Pass the built bramel as $1.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../data/repair"
src="$here/../data/avi/mpeg4_mp3cbr.avi"
bramel="${1:?usage: repair.sh path/to/bramel}"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/odml.x3s" <<X3S
Bramel
Files $src
SELECT FILE 1
ADD VIDEOSOURCE
SET OUTPUT OPTIONS
SET OPTION OPENDML 1
SET OPTION OVERWRITEDLG 0
SET OPTION DONEDLG 0
START $tmp/odml.avi
X3S
BRAMEL_HOME="$tmp" BRAMEL_RANDOM_SEED=1 "$bramel" --yes "$tmp/odml.x3s" >/dev/null 2>&1

# Damage by walking the chunks: no position is taken on trust.
python3 - "$src" "$out/headers.avi" "$tmp/odml.avi" "$out/odml.avi" <<'PY'
import struct, sys

def chunks(b, start, end):
    pos = start
    while pos + 8 <= end:
        cid, size = b[pos:pos + 4], struct.unpack_from('<I', b, pos + 4)[0]
        yield cid, pos, size
        if cid in (b'RIFF', b'LIST'):
            yield from chunks(b, pos + 12, min(end, pos + 8 + size))
        pos += 8 + size + (size & 1)

def damage(src, dst, us=None, total=None, duration=None):
    b = bytearray(open(src, 'rb').read())
    for cid, pos, size in chunks(b, 0, len(b)):
        if cid == b'avih':
            if us is not None: struct.pack_into('<I', b, pos + 8, us)
            if total is not None: struct.pack_into('<I', b, pos + 8 + 16, total)
        if cid == b'indx' and duration is not None and b[pos + 8 + 3] == 0:
            for e in range(struct.unpack_from('<I', b, pos + 12)[0]):
                struct.pack_into('<I', b, pos + 8 + 24 + 16 * e + 12, duration)
    open(dst, 'wb').write(b)

damage(sys.argv[1], sys.argv[2], us=33367, total=7)
damage(sys.argv[3], sys.argv[4], total=7, duration=153)
PY

# The repair fuzzer starts from two of the information views' AVI seeds.
seeds="$here/../fuzz/fuzz_avirepair"
mkdir -p "$seeds"
cp "$here/../fuzz/fuzz_inforeport/avi_built_odml_parts.bin" "$here/../fuzz/fuzz_inforeport/avi_ffmpeg_mpeg4_mp3.bin" "$seeds/"

#!/usr/bin/env bash
# Builds the shipped silence frames: one frame of digital silence per file, encoded by
# ffmpeg. The DTS encoder pads its frames to 32-bit words, so its 1008/2016-byte frames
# are cut to the 1006/2013 bytes of the usual 754.5/1509.75 kbit/s DTS streams (the cut
# bytes are padding) and the frame-size field is set to match.
set -euo pipefail
out="$(cd "$(dirname "$0")/../.." && pwd)/data/silence files"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

ac3() { # layout bitrate name
  ffmpeg -v error -y -f lavfi -i "anullsrc=r=48000:cl=$1" -t 0.1 -c:a ac3 -b:a "$2" \
    -frames:a 1 -f ac3 "$out/$3"
}
dts() { # bitrate frame-bytes name
  ffmpeg -v error -y -f lavfi -i "anullsrc=r=48000:cl=5.1" -t 0.1 -strict -2 -c:a dca \
    -b:a "$1" -frames:a 1 -f dts "$tmp/f.dts"
  python3 - "$tmp/f.dts" "$2" "$out/$3" <<'PY'
import sys
src, size, dst = sys.argv[1], int(sys.argv[2]), sys.argv[3]
b = bytearray(open(src, 'rb').read())
assert b[:4] == b'\x7f\xfe\x80\x01' and len(b) >= size and not any(b[size:])
w = int.from_bytes(b[4:12], 'big')
shift = 64 - 14 - 14           # FTYPE, SHORT, CPF, NBLKS precede the 14-bit FSIZE
w = (w & ~(0x3FFF << shift)) | ((size - 1) << shift)
b[4:12] = w.to_bytes(8, 'big')
open(dst, 'wb').write(bytes(b[:size]))
PY
}

ac3 5.1 384k FILL-6ch-384kbps.ac3
ac3 5.1 448k FILL-6ch-448kbps.ac3
ac3 stereo 192k FILL-2ch-192kbps.ac3
dts 754500 1006 FILL-6ch-768kbps.dts
dts 1509750 2013 FILL-6ch-1509kbps.dts
for f in "$out"/*; do
  ffmpeg -v error -f "${f##*.}" -i "$f" -f null - || { echo "bad silence file $f" >&2; exit 1; }
done
ls -l "$out"

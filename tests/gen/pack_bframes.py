#!/usr/bin/env python3
"""Packs the B-frames of an AVI's MPEG-4 visual stream the way old VfW encoders did: a
reference frame followed by a B-frame become one chunk holding both VOPs, and the B-frame's
place holds a not-coded VOP. Reads a plain AVI (one RIFF, idx1) with stream 00dc; the VOP
time increment is taken as 5 bits (time resolution 25).
Usage: pack_bframes.py IN.avi OUT.avi"""
import struct
import sys


def chunks(data, start, end):
    while start + 8 <= end:
        fcc, size = data[start:start + 4], struct.unpack('<I', data[start + 4:start + 8])[0]
        yield fcc, data[start + 8:start + 8 + size], start
        start += 8 + size + (size & 1)


def vop_type(frame):
    i = frame.find(b'\x00\x00\x01\xb6')
    return frame[i + 4] >> 6 if i >= 0 and i + 4 < len(frame) else -1


# P-VOP, modulo 0, marker, increment 00000, marker, not coded, then stuffing to the byte.
NOT_CODED = b'\x00\x00\x01\xb6' + bytes([0b01010000, 0b01001111])


def main(src, dst):
    data = open(src, 'rb').read()
    assert data[:4] == b'RIFF' and data[8:12] == b'AVI '
    head, movi, rest = b'', None, b''
    for fcc, body, pos in chunks(data, 12, len(data)):
        raw = data[pos:pos + 8 + len(body) + (len(body) & 1)]
        if fcc == b'LIST' and body[:4] == b'movi':
            movi = [(c, b) for c, b, _ in chunks(body, 4, len(body))]
        elif fcc == b'idx1':
            flags = [struct.unpack('<4sI', body[i:i + 8]) for i in range(0, len(body), 16)]
        elif movi is None:
            head += raw
        else:
            rest += raw
    keys = [f for c, f in flags]
    frames = [b for c, b in movi if c == b'00dc']
    out = list(frames)
    i = 0
    while i + 1 < len(out):
        if vop_type(frames[i]) in (0, 1) and vop_type(frames[i + 1]) == 2:
            out[i], out[i + 1] = frames[i] + frames[i + 1], NOT_CODED
            i += 2
        else:
            i += 1
    body, idx, n = b'movi', b'', 0
    for c, b in movi:
        if c == b'00dc':
            b = out[n]
            flag = keys[n]
            n += 1
        else:
            flag = 0x10
        idx += struct.pack('<4sIII', c, flag, len(body), len(b))
        body += c + struct.pack('<I', len(b)) + b + (b'\x00' if len(b) & 1 else b'')
    riff = b'AVI ' + head + b'LIST' + struct.pack('<I', len(body)) + body + b'idx1' + struct.pack('<I', len(idx)) + idx + rest
    open(dst, 'wb').write(b'RIFF' + struct.pack('<I', len(riff)) + riff)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])

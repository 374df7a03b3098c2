#!/usr/bin/env python3
"""Writes an OpenDML AVI file of about SIZE GiB as a sparse file: the headers, the super and
standard indices of every RIFF part, and the chunk headers of the first seconds and of the
chunks a reader samples are written; the chunk data are holes (zeros). The index is as long
as a real file's of that length (a 16 KB video frame and a 7,680-byte PCM chunk per 40 ms:
about 89,000 chunks per GiB), so what a reader keeps of it shows in its memory.

  bench/sparseavi.py OUT SIZE_GIB
"""
import struct
import sys

PART = 1 << 30          # bytes of movi data per RIFF part
FRAME_US = 40000
AUDIO = 7680            # 48 kHz stereo 16-bit per frame
HEAD_CHUNKS = 3000      # chunk headers written at the start (about a minute)
SUPER_ROOM = 256        # super-index entries reserved per stream


def video_size(i):
    return 12000 + (i * 7919) % 8000  # 12,000..19,999 bytes


def chunk(fcc, data):
    return fcc + struct.pack('<I', len(data)) + data + (b'\0' if len(data) & 1 else b'')


def lst(kind, body):
    return b'LIST' + struct.pack('<I', len(body) + 4) + kind + body


def main():
    out, gib = sys.argv[1], float(sys.argv[2])
    total = int(gib * (1 << 30))
    pair = 8 + 8 + AUDIO  # two chunk headers and the audio; video sizes vary
    # Frames per part, so that each part's movi holds about PART bytes.
    per_part = PART // (pair + 16000)
    frames = max(1, total // (pair + 16000))
    parts = (frames + per_part - 1) // per_part

    def strh(fcc, handler, scale, rate, length, size, sample):
        return struct.pack('<4s4sIHHIIIIIIIIhhhh', fcc, handler, 0, 0, 0, 0, scale, rate, 0, length, size,
                           0xFFFFFFFF, sample, 0, 0, 320, 240)

    def superindex(stream, entries):
        fcc = b'%02d' % stream + (b'dc' if stream == 0 else b'wb')
        body = struct.pack('<HBBI4s12x', 4, 0, 0, len(entries), fcc)
        for off, size, dur in entries:
            body += struct.pack('<QII', off, size, dur)
        body += b'\0' * (16 * (SUPER_ROOM - len(entries)))
        return chunk(b'indx', body)

    f = open(out, 'wb')
    f.truncate(0)

    def header(supers):
        avih = struct.pack('<IIIIIIIIII16x', FRAME_US, 0, 0, 0x10 | 0x20, min(frames, per_part), 0, 2, 1 << 20, 320, 240)
        bih = struct.pack('<IiiHH4sIiiII', 40, 320, 240, 1, 24, b'MJPG', 320 * 240 * 3, 0, 0, 0, 0)
        wfx = struct.pack('<HHIIHHH', 1, 2, 48000, 192000, 4, 16, 0)
        s0 = lst(b'strl', chunk(b'strh', strh(b'vids', b'MJPG', 1, 25, frames, 1 << 20, 0)) + chunk(b'strf', bih) +
                 superindex(0, supers[0]))
        s1 = lst(b'strl', chunk(b'strh', strh(b'auds', b'\0\0\0\0', 4, 192000, min(frames * AUDIO // 4, 0xFFFFFFFF), 1 << 16, 4)) +
                 chunk(b'strf', wfx) + superindex(1, supers[1]))
        odml = lst(b'odml', chunk(b'dmlh', struct.pack('<I', frames) + b'\0' * 244))
        return lst(b'hdrl', chunk(b'avih', avih) + s0 + s1 + odml)

    hdrl_len = len(header([[], []]))
    pos = 12 + hdrl_len
    supers = [[], []]
    frame = 0
    sample_marks = set()
    for st in (0, 1):
        for k in range(64):
            sample_marks.add((st, k * (frames - 1) // 63))
    for part in range(parts):
        n = min(per_part, frames - frame)
        riff_pos = 0 if part == 0 else pos
        movi_pos = pos if part == 0 else pos + 12
        p = movi_pos + 12  # after "LIST size movi"
        entries = [[], []]
        for i in range(n):
            g = frame + i
            vs = video_size(g)
            for st, size, fcc in ((0, vs, b'00dc'), (1, AUDIO, b'01wb')):
                entries[st].append((p, size, st == 0 and g % 12 != 0))
                if g < HEAD_CHUNKS or (st, g) in sample_marks:
                    f.seek(p)
                    f.write(fcc + struct.pack('<I', size))
                p += 8 + size + (size & 1)
        # The part's standard indices follow its chunks, inside the movi list.
        for st in (0, 1):
            base = entries[st][0][0]
            body = struct.pack('<HBBI4sQI', 2, 0, 1, n, b'%02d' % st + (b'dc' if st == 0 else b'wb'), base, 0)
            body += b''.join(struct.pack('<II', e[0] + 8 - base, e[1] | (0x80000000 if e[2] else 0))
                             for e in entries[st])
            ix = chunk(b'ix%02d' % st, body)
            f.seek(p)
            f.write(ix)
            supers[st].append((p, len(ix) - 8, n if st == 0 else n * AUDIO // 4))
            p += len(ix)
        movi_size = p - movi_pos - 8
        f.seek(movi_pos)
        f.write(b'LIST' + struct.pack('<I', movi_size) + b'movi')
        f.seek(riff_pos)
        f.write(b'RIFF' + struct.pack('<I', p - riff_pos - 8) + (b'AVI ' if part == 0 else b'AVIX'))
        frame += n
        pos = p
    f.seek(12)
    f.write(header(supers))
    f.truncate(pos)
    f.close()
    print('%s: %.2f GiB, %d RIFF parts, %d chunks' % (out, pos / (1 << 30), parts, 2 * frames))


if __name__ == '__main__':
    main()

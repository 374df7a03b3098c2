#!/usr/bin/env python3
# Gives the first track of a Matroska file another CodecID, as other writers label the same
# data. The EBML Void after the Tracks takes up the difference, so nothing else moves.
# Usage: codec_id.py IN OUT CODECID
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
new_id = sys.argv[3].encode()
def rd_id(b, i):
    n = 1
    while not (b[i] & (0x80 >> (n - 1))):
        n += 1
    return bytes(b[i:i + n]), n
def rd_size(b, i):
    n = 1
    while not (b[i] & (0x80 >> (n - 1))):
        n += 1
    v = b[i] & (0xFF >> n)
    for k in range(1, n):
        v = (v << 8) | b[i + k]
    return v, n
def wr_size(v, n):  # in n bytes, as the file had it
    out = bytearray(v.to_bytes(n, 'big'))
    out[0] |= 0x80 >> (n - 1)
    return bytes(out)
def children(b, start, end):
    i = start
    while i < end:
        eid, n = rd_id(b, i)
        size, sl = rd_size(b, i + n)
        yield eid, i, n, sl, size
        i += n + sl + size
_, n = rd_id(data, 0); size, sl = rd_size(data, n)
seg = n + sl + size
_, n = rd_id(data, seg); seg_size, sl = rd_size(data, seg + n)
seg_start = seg + n + sl
kids = list(children(data, seg_start, seg_start + seg_size))
k = next(j for j, c in enumerate(kids) if c[0] == b'\x16\x54\xae\x6b')
void = kids[k + 1]
assert void[0] == b'\xec', 'no Void after the Tracks'
_, t, tn, tsl, tsize = kids[k]
_, e, en, esl, esize = next(children(data, t + tn + tsl, t + tn + tsl + tsize))
_, c, cn, csl, csize = next(x for x in children(data, e + en + esl, e + en + esl + esize) if x[0] == b'\x86')
delta = len(new_id) - csize
codec = data[c:c + cn] + wr_size(len(new_id), csl) + new_id
entry = data[e:e + en] + wr_size(esize + delta, esl) + data[e + en + esl:c] + codec + \
    data[c + cn + csl + csize:e + en + esl + esize]
tracks = data[t:t + tn] + wr_size(tsize + delta, tsl) + data[t + tn + tsl:e] + entry + \
    data[e + en + esl + esize:t + tn + tsl + tsize]
_, v, vn, vsl, vsize = void
assert vsize - delta >= 0
filler = data[v:v + vn] + wr_size(vsize - delta, vsl) + bytes(vsize - delta)
out = data[:t] + tracks + filler + data[v + vn + vsl + vsize:]
assert len(out) == len(data)
open(sys.argv[2], 'wb').write(out)

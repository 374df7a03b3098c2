#!/usr/bin/env python3
# Rewrites a Matroska file as a streaming muxer leaves it: the Segment and every Cluster
# get the 8-byte unknown size. Usage: unknown_sizes.py IN OUT
import sys
data = open(sys.argv[1], 'rb').read()
def vint(b, i):
    n = 1
    while n <= 8 and not (b[i] & (0x80 >> (n - 1))):
        n += 1
    v = b[i] & (0xFF >> n)
    for k in range(1, n):
        v = (v << 8) | b[i + k]
    return v, n, v == (1 << (7 * n)) - 1
def idlen(b, i):
    n = 1
    while not (b[i] & (0x80 >> (n - 1))):
        n += 1
    return n
out = bytearray()
i = 0
# EBML header as is.
n = idlen(data, i); size, sl, _ = vint(data, i + n)
out += data[i:i + n + sl + size]; i += n + sl + size
# Segment header: unknown size.
n = idlen(data, i); size, sl, unk = vint(data, i + n)
out += data[i:i + n] + b'\x01\xff\xff\xff\xff\xff\xff\xff'; i += n + sl
while i < len(data):
    n = idlen(data, i); eid = data[i:i + n]; size, sl, unk = vint(data, i + n)
    assert not unk
    if eid == b'\x1f\x43\xb6\x75':
        out += eid + b'\x01\xff\xff\xff\xff\xff\xff\xff' + data[i + n + sl:i + n + sl + size]
    else:
        out += data[i:i + n + sl + size]
    i += n + sl + size
open(sys.argv[2], 'wb').write(out)

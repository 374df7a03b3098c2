#!/usr/bin/env python3
"""Wraps a file into a Mode 2 Form 2 CD image (RIFF "CDXA", 2352-byte sectors), as a
video CD copied to disk looks: each sector has the sync pattern, a header (BCD minute,
second, frame, mode 2), the subheader twice (form 2 set), 2324 bytes of user data and the
EDC over subheader and data. The payload is padded with zeros to whole sectors.

usage: m2f2.py INPUT OUTPUT
"""
import struct
import sys

SYNC = b"\x00" + b"\xff" * 10 + b"\x00"
USER = 2324


def edc_table():
    t = []
    for i in range(256):
        v = i
        for _ in range(8):
            v = (v >> 1) ^ (0xD8018001 if v & 1 else 0)
        t.append(v)
    return t


TABLE = edc_table()


def edc(data):
    e = 0
    for b in data:
        e = TABLE[(e ^ b) & 0xFF] ^ (e >> 8)
    return e


def bcd(n):
    return ((n // 10) << 4) | (n % 10)


def sector(lba, user):
    lba += 150  # the 2-second pregap
    header = bytes([bcd(lba // 4500), bcd(lba // 75 % 60), bcd(lba % 75), 2])
    sub = bytes([1, 0, 0x20 | 0x08, 0]) * 2  # file 1, channel 0, form 2 + data
    body = sub + user
    return SYNC + header + body + struct.pack("<I", edc(body))


def main():
    data = open(sys.argv[1], "rb").read()
    data += b"\x00" * (-len(data) % USER)
    sectors = b"".join(sector(i, data[i * USER:(i + 1) * USER]) for i in range(len(data) // USER))
    fmt = struct.pack("<IIHH4sB", 0, 0, 0x0D55, 0, b"XA\x01\x00", 0) + b"\x00" * 3
    body = b"CDXA" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(sectors)) + sectors
    open(sys.argv[2], "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)


if __name__ == "__main__":
    main()

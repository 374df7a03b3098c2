#!/bin/sh
# Makes the Matroska reading fixtures in tests/data/matroska from synthetic signals.
# Needs ffmpeg, mkvmerge and python3. Run from anywhere; outputs are committed.
set -eu
OUT="$(cd "$(dirname "$0")/../data/matroska" && pwd)"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
FF="ffmpeg -hide_banner -loglevel error -y -bitexact"

$FF -f lavfi -i "sine=frequency=440:duration=3" -ar 44100 -c:a libmp3lame -b:a 48k "$TMP/a.mp3"
$FF -f lavfi -i "sine=frequency=660:duration=3" -ar 48000 -c:a ac3 -b:a 64k "$TMP/a.ac3"
$FF -f lavfi -i "sine=frequency=550:duration=3" -ar 44100 -c:a aac -b:a 48k "$TMP/a.aac"
$FF -f lavfi -i "anoisesrc=duration=3:amplitude=0.1" -ar 44100 -ac 2 -c:a libvorbis -q:a 0 "$TMP/a.ogg"
$FF -f lavfi -i "sine=frequency=500:duration=12" -ar 48000 -c:a ac3 -b:a 32k "$TMP/long.ac3"
$FF -f lavfi -i "sine=frequency=770:duration=1" -ar 48000 -ac 2 -c:a dca -strict -2 -b:a 384k "$TMP/a.dts"
$FF -f lavfi -i "sine=frequency=330:duration=2" -ar 48000 -c:a ac3 -b:a 64k "$TMP/short.ac3"
$FF -f lavfi -i "sine=frequency=440:sample_rate=24000:duration=2" -ac 2 -c:a aac -b:a 32k "$TMP/he.aac"
$FF -f lavfi -i "sine=frequency=600:duration=1" -ar 48000 -c:a mp2 -b:a 64k "$TMP/a.mp2"
cat > "$TMP/chapters.txt" <<'CH'
CHAPTER01=00:00:00.000
CHAPTER01NAME=Intro
CHAPTER02=00:00:01.000
CHAPTER02NAME=Main part
CH
cat > "$TMP/tags.xml" <<'TAGS'
<?xml version="1.0"?>
<Tags>
  <Tag><Targets><TargetTypeValue>50</TargetTypeValue></Targets>
    <Simple><Name>BPS</Name><String>64000</String></Simple></Tag>
</Tags>
TAGS
cat > "$TMP/s.srt" <<'SRT'
1
00:00:00,200 --> 00:00:00,900
First line

2
00:00:01,000 --> 00:00:02,000
Second line
with two rows

3
00:00:02,100 --> 00:00:02,800
Third
SRT

# ffmpeg writes SimpleBlocks (BlockGroups for subtitles), no lacing.
$FF -i "$TMP/a.mp3" -i "$TMP/a.ac3" -i "$TMP/s.srt" -map 0 -map 1 -map 2 -c copy "$OUT/ffmpeg_mp3_ac3_srt.mkv"
$FF -i "$TMP/a.aac" -i "$TMP/a.ogg" -map 0 -map 1 -c copy "$OUT/ffmpeg_aac_vorbis.mkv"

# mkvmerge laces audio by default.
MM="mkvmerge -q --no-date --disable-track-statistics-tags"
$MM -o "$OUT/mkvmerge_laced.mkv" "$TMP/a.mp3" "$TMP/a.ac3" "$TMP/a.aac" "$TMP/a.ogg" "$TMP/s.srt"
$MM -o "$OUT/mkvmerge_unlaced.mkv" --disable-lacing "$TMP/a.mp3" "$TMP/a.ac3" "$TMP/a.aac" "$TMP/a.ogg" "$TMP/s.srt"
# HE-AAC as mkvmerge marks it: a 5-byte AudioSpecificConfig with explicit SBR signalling
# and twice the sampling frequency as the output rate.
$MM -o "$OUT/mkvmerge_aac_sbr.mka" --aac-is-sbr 0:1 "$TMP/he.aac"
# MPEG audio Layer II ("A_MPEG/L2").
$MM -o "$OUT/mkvmerge_mp2.mka" "$TMP/a.mp2"
# DTS; chapters and the track statistics tags (BPS among them).
$MM -o "$OUT/mkvmerge_dts.mkv" "$TMP/a.dts"
mkvmerge -q --no-date -o "$OUT/mkvmerge_chapters_tags.mkv" --chapters "$TMP/chapters.txt" \
  --tags 0:"$TMP/tags.xml" "$TMP/short.ac3"
# zlib on the subtitles.
$MM -o "$OUT/mkvmerge_zlib_sub.mkv" "$TMP/a.ac3" --compression 0:zlib "$TMP/s.srt"
# Many Clusters for seeking: with Cues, and without.
$MM -o "$OUT/mkvmerge_clusters.mkv" --cluster-length 500ms "$TMP/long.ac3"
$MM -o "$OUT/mkvmerge_clusters_nocues.mkv" --no-cues --cluster-length 500ms "$TMP/long.ac3"

# A live stream: written to a pipe (Segment of unknown size, no Cues), then every Cluster
# rewritten with an unknown size as streaming muxers do.
$FF -i "$TMP/a.ac3" -i "$TMP/s.srt" -map 0 -map 1 -c copy -cluster_time_limit 400 -f matroska - > "$TMP/live.mkv"
python3 "$(dirname "$0")/unknown_sizes.py" "$TMP/live.mkv" "$OUT/live_unknown_sizes.mkv"

# Header removal (ContentCompAlgo 3) on MP3 and AC3. mkvmerge no longer writes it, so the
# unlaced mkvmerge file is rewritten: the bytes every frame of a track starts with move into
# ContentCompSettings and are cut from the blocks.
$MM -o "$TMP/hs_src.mkv" --disable-lacing "$TMP/a.mp3" "$TMP/a.ac3"
python3 - "$TMP/hs_src.mkv" "$OUT/hdrstrip_mp3_ac3.mkv" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
def rd_vint(b, i):
    n = 1
    while not (b[i] & (0x80 >> (n - 1))):
        n += 1
    v = b[i] & (0xFF >> n)
    for k in range(1, n):
        v = (v << 8) | b[i + k]
    return v, n
def rd_id(b, i):
    n = 1
    while not (b[i] & (0x80 >> (n - 1))):
        n += 1
    return b[i:i + n], n
def children(b, start, end):
    i = start
    while i < end:
        eid, n = rd_id(b, i)
        size, sl = rd_vint(b, i + n)
        yield eid, i + n + sl, size, i
        i += n + sl + size
def enc_size(v):
    for n in range(1, 9):
        if v < (1 << (7 * n)) - 1:
            out = bytearray(v.to_bytes(n, 'big'))
            out[0] |= 0x100 >> n
            return bytes(out)
def el(eid, payload):
    return eid + enc_size(len(payload)) + payload
def uint(eid, v):
    p = v.to_bytes(max(1, (v.bit_length() + 7) // 8), 'big')
    return el(eid, p)
i = 0
eid, n = rd_id(data, 0); size, sl = rd_vint(data, n)
header = data[0:n + sl + size]
seg_id, n = rd_id(data, len(header)); seg_size, sl = rd_vint(data, len(header) + n)
seg_start = len(header) + n + sl
info = tracks = None
blocks = []  # (cluster timecode, block payload)
for cid, cs, csz, cstart in children(data, seg_start, seg_start + seg_size):
    if cid == b'\x15\x49\xa9\x66':
        info = data[cstart:cs + csz]
    elif cid == b'\x16\x54\xae\x6b':
        tracks = (cs, csz)
    elif cid == b'\x1f\x43\xb6\x75':
        tc = 0
        for bid, bs, bsz, _ in children(data, cs, cs + csz):
            if bid == b'\xe7':
                tc = int.from_bytes(data[bs:bs + bsz], 'big')
            elif bid == b'\xa3':
                blocks.append((tc, data[bs:bs + bsz]))
# Common prefix of all frames per track (track number is one byte here).
prefix = {}
for tc, blk in blocks:
    tn = blk[0] & 0x7F
    frame = blk[4:]
    p = prefix.get(tn, frame[:3])
    k = 0
    while k < len(p) and k < len(frame) and p[k] == frame[k]:
        k += 1
    prefix[tn] = p[:k]
entries = b''
for eid, es, esz, _ in children(data, tracks[0], tracks[0] + tracks[1]):
    body = data[es:es + esz]
    tn = None
    for xid, xs, xsz, _ in children(data, es, es + esz):
        if xid == b'\xd7':
            tn = int.from_bytes(data[xs:xs + xsz], 'big')
    comp = el(b'\x50\x34', uint(b'\x42\x54', 3) + el(b'\x42\x55', prefix[tn]))
    enc = el(b'\x62\x40', uint(b'\x50\x31', 0) + uint(b'\x50\x32', 1) + uint(b'\x50\x33', 0) + comp)
    entries += el(b'\xae', body + el(b'\x6d\x80', enc))
body = info + el(b'\x16\x54\xae\x6b', entries)
clusters = {}
order = []
for tc, blk in blocks:
    tn = blk[0] & 0x7F
    if tc not in clusters:
        clusters[tc] = b''
        order.append(tc)
    clusters[tc] += el(b'\xa3', blk[:4] + blk[4 + len(prefix[tn]):])
for tc in order:
    body += el(b'\x1f\x43\xb6\x75', uint(b'\xe7', tc) + clusters[tc])
open(sys.argv[2], 'wb').write(header + el(b'\x18\x53\x80\x67', body))
PY
ls -l "$OUT"

# Subtitle tracks under the ids other writers give them: SRT text as ASCII, and an SSA
# script under the early id.
printf '1\r\n00:00:00,500 --> 00:00:01,500\r\nPlain text\r\n\r\n2\r\n00:00:02,000 --> 00:00:02,800\r\nTwo\r\nlines\r\n\r\n' > "$TMP/ascii.srt"
$MM -o "$TMP/ascii.mkv" "$TMP/ascii.srt"
python3 "$(dirname "$0")/codec_id.py" "$TMP/ascii.mkv" "$OUT/mkvmerge_ascii_srt.mkv" S_TEXT/ASCII
$MM -o "$TMP/ssa.mkv" "$(dirname "$0")/../data/subtitles/legacy.ssa"
python3 "$(dirname "$0")/codec_id.py" "$TMP/ssa.mkv" "$OUT/mkvmerge_s_ssa.mkv" S_SSA

#!/usr/bin/env python3
"""Compares bramel's JSON report with mkvmerge -J on the facts both know.
Usage: compare_mkvmerge.py OURS.json MKVMERGE.json; prints each difference, exit 1 if any."""
import json
import sys

ours = json.load(open(sys.argv[1], encoding="utf-8"))
theirs = json.load(open(sys.argv[2], encoding="utf-8"))
bad = []

def check(what, a, b):
    if a != b:
        bad.append(f"{what}: ours {a!r}, mkvmerge {b!r}")

ot = ours.get("tracks", [])
tt = theirs.get("tracks", [])
check("track count", len(ot), len(tt))
if theirs.get("container", {}).get("type") == "AVI":
    # mkvmerge gives no codec ids, names or flags for AVI streams: types and formats only.
    check("container type", ours["container"]["type"], "AVI")
    for a, b in zip(ot, tt):
        p = b.get("properties", {})
        n = f"track {b.get('id')}"
        check(n + " id", a["id"], b.get("id"))
        check(n + " type", a["type"], b.get("type"))
        if a["type"] == "audio":
            check(n + " channels", a["audio"]["channels"], p.get("audio_channels"))
            check(n + " sampling frequency", a["audio"]["sampling_frequency"], p.get("audio_sampling_frequency"))
        if a["type"] == "video":
            v = a["video"]
            check(n + " pixels", f"{v['pixel_width']}x{v['pixel_height']}", p.get("pixel_dimensions"))
    for line in bad:
        print(line)
    sys.exit(1 if bad else 0)
for a, b in zip(ot, tt):
    p = b.get("properties", {})
    n = f"track {b.get('id')}"
    check(n + " id", a["id"], b.get("id"))
    check(n + " type", a["type"], b.get("type"))
    check(n + " codec id", a["codec_id"], p.get("codec_id"))
    check(n + " language", a["language"], p.get("language"))
    # Both leave the name out for a track without one.
    check(n + " name", a.get("name"), p.get("track_name"))
    check(n + " default", a["default"], p.get("default_track"))
    check(n + " number", a["number"], p.get("number"))
check("chapter count", ours.get("chapters", {}).get("count", 0),
      sum(e.get("num_entries", 0) for e in theirs.get("chapters", [])))
check("attachment count", ours.get("attachments", {}).get("count", 0), len(theirs.get("attachments", [])))
for line in bad:
    print(line)
sys.exit(1 if bad else 0)

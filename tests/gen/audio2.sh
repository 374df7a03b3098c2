#!/usr/bin/env bash
# Fixtures for the AAC (ADTS) and Ogg Vorbis readers: short synthetic signals.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/data/audio2"
mkdir -p "$out"
ff() { ffmpeg -v error -y "$@"; }

# AAC-LC, stereo 44.1 kHz and mono 48 kHz with a different bit rate.
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=3" -ac 2 \
   -c:a aac -b:a 64k -f adts "$out/sine44k-stereo.aac"
ff -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=2:amplitude=0.3" \
   -c:a aac -b:a 32k -f adts "$out/noise48k-mono.aac"

# Vorbis in Ogg: libvorbis when present (block sizes 256/2048), else the native encoder.
if ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libvorbis; then
  venc=(-c:a libvorbis)
else
  venc=(-strict -2 -c:a vorbis)
fi
ff -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=3" -ac 2 \
   "${venc[@]}" -q:a 0 "$out/sine44k-stereo.ogg"
# A transient-rich signal so that short and long blocks both occur.
ff -f lavfi -i "anoisesrc=color=white:sample_rate=22050:duration=2:amplitude=0.5" \
   -af "volume='if(lt(mod(t,0.25),0.02),1,0.05)':eval=frame" \
   "${venc[@]}" -q:a 2 "$out/clicks22k-mono.ogg"
ls -l "$out"

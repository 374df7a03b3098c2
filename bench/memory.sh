#!/usr/bin/env bash
# Peak memory (maximum resident set, from /usr/bin/time -v) at input lengths of 1, 5 and 50 GiB,
# beside mkvmerge and ffmpeg: OpenDML AVI files written sparse by bench/sparseavi.py (headers,
# indices and the first minute's chunk headers; the data are holes, so 50 GiB take about
# 1 GiB of disk), each
#   - muxed to Matroska and to AVI by bramel, stopped with SIGINT after STOP seconds (the index
#     is loaded at the start, so its memory is in the peak; the output is finished and deleted),
#   - reported by bramel info,
#   - the first minute copied by ffmpeg -c copy and by mkvmerge --split parts:.
# A second build (BASE_BUILD_DIR) gives the same rows for comparison. The last lines give the
# growth per GiB (from the 1 GiB and the longest file).
# Usage: bench/memory.sh [BUILD_DIR [BASE_BUILD_DIR]]
#   (SIZES="1 5 50", STOP=3, WORK=/tmp/bramel-memory-bench; the inputs are kept for another run)
set -uo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-$bench_root/build/bench}
base=${2:-}
sizes=${SIZES:-1 5 50}
stop=${STOP:-3}
work=${WORK:-/tmp/bramel-memory-bench}
mkdir -p "$work"
bench_build "$build" bramel
build=$(cd "$build" && pwd)
[ -n "$base" ] && base=$(cd "$base" && pwd)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# rss CMD...: the peak resident set of one run in KiB; outputs in the work folder go after it.
rss() {
  local r
  r=$(cd "$work" && measure "$@" | awk '{print $2}')
  rm -f "$work"/out.* "$work"/out-*
  echo "${r:-failed}"
}

# bramel_rows LABEL BIN FILE: the three bramel figures of one input.
bramel_rows() {
  local label=$1 bin=$2 f=$3
  printf '%-28s %10s %10s %10s\n' "$label" \
    "$(rss env BRAMEL_HOME="$home" HOME="$home" timeout -s INT "$stop" "$bin" mux --yes -o out.mkv "$f")" \
    "$(rss env BRAMEL_HOME="$home" HOME="$home" timeout -s INT "$stop" "$bin" mux --yes -o out.avi "$f")" \
    "$(rss env BRAMEL_HOME="$home" HOME="$home" "$bin" info "$f")"
}

declare -A first last
printf '%-28s %10s %10s %10s   (peak RSS, KiB)\n' "input / program" "to MKV" "to AVI" "info"
for g in $sizes; do
  f="$work/sparse-$g.avi"
  [ -s "$f" ] || python3 "$bench_root/bench/sparseavi.py" "$f" "$g" >/dev/null
  echo "--- $g GiB ($(du -h "$f" | cut -f1) on disk)"
  line=$(bramel_rows "bramel" "$build/bin/bramel" "$f")
  echo "$line"
  read -r _ mkv avi _ <<<"$line"
  [ -n "$base" ] && bramel_rows "bramel (base)" "$base/bin/bramel" "$f"
  ff=$(command -v ffmpeg >/dev/null && rss ffmpeg -v error -y -i "$f" -t 60 -map 0 -c copy out.mkv || echo n/a)
  mm=$(command -v mkvmerge >/dev/null && rss mkvmerge -q -o out.mkv --split parts:00:00:00-00:01:00 "$f" || echo n/a)
  printf '%-28s %10s\n' "ffmpeg -t 60 -c copy" "$ff" "mkvmerge --split parts:1min" "$mm"
  [ -z "${first[mkv]:-}" ] && first=([g]=$g [mkv]=$mkv [avi]=$avi [ff]=$ff [mm]=$mm)
  last=([g]=$g [mkv]=$mkv [avi]=$avi [ff]=$ff [mm]=$mm)
done
if [ "${last[g]}" != "${first[g]}" ]; then
  echo "--- growth per GiB from ${first[g]} to ${last[g]} GiB (KiB per GiB)"
  for pair in "mkv:bramel to MKV" "avi:bramel to AVI" "ff:ffmpeg" "mm:mkvmerge"; do
    k=${pair%%:*}
    awk -v n="${pair#*:}" -v a="${first[$k]}" -v b="${last[$k]}" -v g1="${first[g]}" -v g2="${last[g]}" \
      'BEGIN { if (a ~ /^[0-9]+$/ && b ~ /^[0-9]+$/) printf "%-28s %10.0f\n", n, (b - a) / (g2 - g1) }'
  done
fi

#!/bin/sh
# Sequential 1 GiB transfers through every file-stream mode next to plain read(2)/write(2);
# prints each mode's throughput as a share of plain. Disks and the page cache are noisy on
# a shared machine, so every case runs REPS times in random order and its fastest run counts.
# Usage: bench/core.sh [build dir] [folder on a real disk]
set -e
BUILD=${1:-build}
export BRAMEL_BENCH_DIR=${2:-${BRAMEL_BENCH_DIR:-/tmp}}
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
"$BUILD/bench/bench_core_streams" --benchmark_format=json --benchmark_repetitions=${REPS:-6} \
  --benchmark_enable_random_interleaving=true ${FILTER:+--benchmark_filter=$FILTER} >"$DIR/run.json"
python3 - "$DIR" <<'PY'
import glob, json, os, sys
best, order = {}, {}
for path in sorted(glob.glob(os.path.join(sys.argv[1], "run*.json"))):
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        kind, mode = b["run_name"].split("/")[:2]
        key = (kind, mode)
        best[key] = min(best.get(key, float("inf")), b["real_time"])
        order[key] = b.get("family_index", 0)
best = dict(sorted(best.items(), key=lambda kv: order[kv[0]]))
for kind in ("read", "write"):
    plain = best.get((kind, "plain"))
    if not any(k == kind for k, _ in best):
        continue
    if not plain:
        print(f"{kind}: no plain run to compare with")
        continue
    print(f"{kind:5} {'mode':40} {'ms':>6} {'GiB/s':>6} {'vs plain':>8}")
    for (k, mode), ms in best.items():
        if k == kind:
            print(f"{'':5} {mode:40} {ms:6.0f} {1000 / ms:6.2f} {plain / ms * 100:7.0f}%")
PY

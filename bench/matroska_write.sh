#!/bin/sh
# Writes 1 GiB as Matroska and with plain write(2), side by side in one binary, and prints
# the ratio. Usage: bench/matroska_write.sh [build dir] [output folder on a real disk]
set -e
build=${1:-build}
dir=${2:-$build}
bin="$build/bench/bench_matroska_write"
[ -x "$bin" ] || { echo "build with -DBRAMEL_BENCHMARKS=ON first ($bin missing)" >&2; exit 1; }
BRAMEL_BENCH_DIR="$dir" "$bin" --benchmark_format=console --benchmark_counters_tabular=true

#!/usr/bin/env bash
# The location list benchmark, each size in a process of its own, so each
# memory figure is that of one fresh run. Target at 100,000 locations: under
# 0.15 s and under 64 MB.
#
# Usage: bench/location_list_bench.sh [BUILD_DIR]   (default build/bench)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$here/build/bench}/bench/location_list_bench
for size in 1000 10000 100000; do
  "$program" --benchmark_filter="BM_LocationList/$size\$" 2>/dev/null | grep '^BM_'
done

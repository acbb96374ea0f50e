#!/usr/bin/env bash
# Runs every benchmark against the benchmark build (release flags).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build/bench
bench/startup.sh "$build/src/vanectl"
for program in "$build"/bench/*_bench; do
  [ -x "$program" ] || continue
  # A benchmark with a script of its own runs through that script.
  [ -x "$here/bench/$(basename "$program").sh" ] && continue
  echo "== $(basename "$program")"
  "$program"
done
for script in "$here"/bench/*_bench.sh; do
  [ -x "$script" ] || continue
  echo "== $(basename "$script")"
  "$script"
done

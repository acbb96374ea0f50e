#!/usr/bin/env bash
# How long `vanectl attack` takes to connect when the API is far: behind a
# relay that holds every chunk 0, 50 and 150 ms each way, against the real
# OpenVPN servers of an end-to-end sandbox (root needed).
#
# Usage: bench/api_latency_bench.sh [VANECTL] [ROUNDS]   (default build/bench/src/vanectl, 3)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exec /usr/bin/python3 "$here/bench/api_latency.py" --binary "${1:-$here/build/bench/src/vanectl}" \
  --rounds "${2:-3}"

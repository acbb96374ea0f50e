#!/usr/bin/env bash
# Peak resident memory of whole vanectl runs against hostile service answers,
# each in a sandbox of the end-to-end suite (root needed). Target: every run
# under 200 MB.
#
# Usage: bench/hostile_answers_bench.sh [VANECTL]   (default build/bench/src/vanectl)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
VANECTL_E2E_BINARY=${1:-$here/build/bench/src/vanectl} exec /usr/bin/python3 "$here/bench/hostile_answers.py"

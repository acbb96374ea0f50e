#!/usr/bin/env bash
# Start-up cost: `vanectl version` (consent already answered) against a
# trivial C++ program, timed with hyperfine. Runs in a private mount
# namespace whose /root is a fresh tmpfs, so the real data directory is
# never touched. Prints both means and their ratio.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$here/build/bench/src/vanectl}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'int main() { return 0; }\n' > "$work/trivial.cpp"
g++ -O2 -o "$work/trivial" "$work/trivial.cpp"

unshare --mount --propagation private bash -c '
  set -euo pipefail
  mount -t tmpfs tmpfs /root
  mkdir -m 0700 /root/.ostrevane
  printf "{\"monitorAgreed\":true}" > /root/.ostrevane/user_config.json
  hyperfine --warmup 20 --runs 300 -N --export-json "$2/startup.json" "$1 version" "$2/trivial" >/dev/null
' _ "$binary" "$work"

/usr/bin/python3 - "$work/startup.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
vanectl, trivial = results[0]["mean"], results[1]["mean"]
print(f"vanectl version: {vanectl * 1e3:.3f} ms, trivial program: {trivial * 1e3:.3f} ms, ratio {vanectl / trivial:.2f}")
PY

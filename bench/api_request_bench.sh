#!/usr/bin/env bash
# Instructions of a run's HTTPS requests, counted for the whole process by
# callgrind against the local test service (bench/api_request_driver):
#
#   status  one `vanectl status`-equivalent request sequence (the GET of
#           /v1/server/user through API::CheckConnectionStatus, with the data
#           directory and the API fallback record around it). Target: at most
#           40 million instructions.
#   attack  a signed-in `vanectl attack` up to starting OpenVPN: seven
#           requests. Target: at most 62 million instructions.
#
# Beside each count, the requests the service received, the instructions
# per request and how many of the TLS handshakes resumed a session. Trust comes from a hashed roots directory (the system's roots
# plus a throwaway CA), as production trusts /etc/ssl/certs.
#
# Usage: bench/api_request_bench.sh [status|attack|all] [BUILD_DIR]
#   (default all and build/bench; the driver is built there in Release mode
#   when it is missing). CALLGRIND_OUT=PREFIX keeps PREFIX.KIND, the
#   callgrind output of each kind.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
kinds=${1:-all}
build=${2:-$here/build/bench}
[ "$kinds" = all ] && kinds="status attack"
declare -A target=([status]=40000000 [attack]=62000000)
for kind in $kinds; do
  [ -n "${target[$kind]:-}" ] || { echo "usage: $0 [status|attack|all] [BUILD_DIR]" >&2; exit 2; }
done

work=$(mktemp -d)
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

driver=$build/bench/api_request_driver
if [ ! -x "$driver" ]; then
  { cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANECTL_TESTS=OFF -DVANECTL_BENCH=ON &&
    cmake --build "$build" --target api_request_driver -j 2; } >"$work/build.log" 2>&1 || {
    cat "$work/build.log" >&2
    exit 1
  }
fi

"$here/tests/support/make-test-ca" "$work/ca" api.ostrevane.com >/dev/null
mkdir "$work/roots"
for root in /etc/ssl/certs/*.pem; do ln -s "$(readlink -f "$root")" "$work/roots/$(basename "$root")"; done
cp "$work/ca/ca.crt" "$work/roots/vanectl-test-ca.pem"
openssl rehash "$work/roots" 2>/dev/null

/usr/bin/python3 "$here/tests/service/api_service.py" --host 127.0.0.1 --port 0 \
  --cert "$work/ca/server.crt" --key "$work/ca/server.key" --state-dir "$work/state" >/dev/null 2>"$work/service.log" &
service_pid=$!
for _ in $(seq 300); do [ -s "$work/state/port" ] && break; sleep 0.05; done
port=$(cat "$work/state/port")

status=0
for kind in $kinds; do
  : >"$work/state/requests.jsonl"
  : >"$work/state/handshakes.jsonl"
  rm -rf "$work/home" && mkdir "$work/home"
  valgrind --tool=callgrind --callgrind-out-file="${CALLGRIND_OUT:-$work/callgrind.out}.$kind" \
    "$driver" "$kind" "$work/home" "$port" "$work/roots" >"$work/driver.out" 2>"$work/valgrind.log" || {
    cat "$work/driver.out" "$work/valgrind.log" >&2
    exit 1
  }
  instructions=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/valgrind.log")
  requests=$(wc -l <"$work/state/requests.jsonl")
  handshakes=$(wc -l <"$work/state/handshakes.jsonl")
  resumed=$(grep -c '"resumed":true' "$work/state/handshakes.jsonl" || true)
  echo "vanectl $kind: $instructions instructions for $requests request(s), $((instructions / requests)) per request," \
    "$resumed of $handshakes handshake(s) resumed (target <= ${target[$kind]})"
  [ "$instructions" -le "${target[$kind]}" ] || status=1
done
exit "$status"

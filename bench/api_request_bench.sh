#!/usr/bin/env bash
# Instructions of one `vanectl status`-equivalent request sequence (the GET
# of /v1/server/user through API::CheckConnectionStatus, with the host
# manager and the AnyRoute record around it), counted for the whole process
# by callgrind against the local test service. Trust comes from a hashed
# roots directory (the system's roots plus a throwaway CA), as production
# trusts /etc/ssl/certs. Target: at most 40 million instructions.
#
# Usage: bench/api_request_bench.sh [BUILD_DIR]   (default build/release;
# vanectl_core is built there in Release mode when it is missing)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
target=40000000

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

if [ ! -f "$build/src/libvanectl_core.a" ]; then
  { cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANECTL_TESTS=OFF &&
    cmake --build "$build" --target vanectl_core -j 2; } >"$work/build.log" 2>&1 || {
    cat "$work/build.log" >&2
    exit 1
  }
fi

driver=$work/api_request_driver
g++ -std=c++23 -O2 -DNDEBUG -I "$here/src" -I "$build/src/generated" \
  "$here/bench/api_request_driver.cpp" "$build/src/libvanectl_core.a" \
  $(pkg-config --libs libcurl libzip) -lsimdjson -o "$driver"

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

mkdir "$work/home"
valgrind --tool=callgrind --callgrind-out-file="${CALLGRIND_OUT:-$work/callgrind.out}" \
  "$driver" "$work/home" "$port" "$work/roots" >"$work/driver.out" 2>"$work/valgrind.log" || {
  cat "$work/driver.out" "$work/valgrind.log" >&2
  exit 1
}
instructions=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/valgrind.log")
requests=$(wc -l <"$work/state/requests.jsonl")
echo "vanectl status request sequence: $instructions instructions ($requests request, target <= $target)"
[ "$instructions" -le "$target" ]

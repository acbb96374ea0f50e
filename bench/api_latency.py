"""How a far API slows a connection down: `vanectl attack` behind a relay that
holds every chunk a fixed delay each way.

In an end-to-end sandbox (tests/e2e/sandbox.py) with the real OpenVPN
servers, the test service listens behind tests/e2e/tcp_relay.py on the API's
address. For each delay, ROUNDS runs of `vanectl attack` with stored tokens
and ROUNDS with a first sign-in (one-time code included; `vanectl forget`
before it), every question answered at once, each followed by `vanectl
down`. For each it reports the median of

    wall          from the start of the run to "Connected to Ostrevane VPN"
    OpenVPN up    from OpenVPN's start to its tunnel address
    floor         the round trips one kept connection needs before the
                  tunnel and one new connection after it, times the round
                  trip, plus OpenVPN's own time

and, from the service's logs, the TCP connections (those before the tunnel
are all but that of the run's last request, the connection status) and the
TLS handshakes (how many of them resumed).

    /usr/bin/python3 bench/api_latency.py [--rounds N] [--delays MS,...] [--binary PATH]

(bench/api_latency_bench.sh runs it on the benchmark build.)
"""
from __future__ import annotations

import argparse
import statistics
import sys
from pathlib import Path

import pexpect

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests/e2e"))
sys.path.insert(0, str(REPO / "bench"))

from connection_times import TunnelWatch, client, now, started_at  # noqa: E402
from dialogue import ANSWERS, CONNECTED, DOWN, LOGGED_OUT, PASSWORD_PROMPT  # noqa: E402
from sandbox import API_HOST, Sandbox, require_root, throwaway_ca  # noqa: E402

SERVICE_PORT = 8443
# Requests before the tunnel; each run asks the connection status after it.
REQUESTS_BEFORE = {"stored tokens": 6,  # the account record, the suggestion, the archive: each twice
                   "first sign-in": 8}  # the sign-in and its one-time code first
# A new connection costs the TCP and the TLS handshakes' round trips.
OPENING = 2
ROUND_TRIPS_AFTER = OPENING + 1


def floor_round_trips(scenario: str) -> int:
    return OPENING + REQUESTS_BEFORE[scenario] + ROUND_TRIPS_AFTER


def attack(sandbox: Sandbox, watch: TunnelWatch) -> dict:
    """One run to "Connected", every question answered at once."""
    began = now()
    term = sandbox.spawn("attack")
    child = term.child
    prompts = [prompt for prompt, _ in ANSWERS]
    while (index := child.expect_exact(prompts + [CONNECTED], timeout=120)) < len(prompts):
        if prompts[index] == PASSWORD_PROMPT:
            child.waitnoecho(5)
        child.sendline(ANSWERS[index][1])
    displayed = now()
    code, _ = term.finish()
    if code != 0:
        raise RuntimeError(f"attack ended with {code}")
    pid = client(sandbox)
    return {"wall": displayed - began, "OpenVPN up": watch.first_after(began) - started_at(pid)}


def run_quietly(sandbox: Sandbox, command: str, shown: str):
    code, lines = sandbox.vanectl(command)
    if code != 0 or shown not in lines:
        raise RuntimeError(f"{command} ended with {code}: {lines}")


def service_counts(service, connections_before: int, handshakes_before: int, requests_before: int) -> dict:
    requests = service.requests()[requests_before:]
    handshakes = service.handshakes()[handshakes_before:]
    before_tunnel = {r["connection"] for r in requests[:-1]}
    return {"connections": len(service.connections()) - connections_before,
            "before tunnel": len(before_tunnel),
            "handshakes": len(handshakes),
            "resumed": sum(1 for h in handshakes if h["resumed"])}


def measure(sandbox: Sandbox, service, watch: TunnelWatch, scenario: str) -> dict:
    if scenario == "first sign-in":
        run_quietly(sandbox, "forget", LOGGED_OUT)
    else:
        sandbox.plant_sign_in()
    marks = (len(service.connections()), len(service.handshakes()), len(service.requests()))
    times = attack(sandbox, watch)
    counts = service_counts(service, *marks)
    run_quietly(sandbox, "down", DOWN)
    return times | counts


def report(delay_ms: int, scenario: str, rounds: list[dict]):
    def median(name):
        return statistics.median(r[name] for r in rounds)

    round_trips = floor_round_trips(scenario)
    floor = round_trips * 2 * delay_ms / 1000 + median("OpenVPN up")
    print(f"  {delay_ms:>4} ms  {scenario:<14} wall {median('wall'):5.2f} s   "
          f"OpenVPN up {median('OpenVPN up'):4.2f} s   floor {floor:5.2f} s ({round_trips} round trips)   "
          f"ratio {median('wall') / floor:4.2f}   TCP {median('connections'):g} "
          f"({median('before tunnel'):g} before the tunnel)   TLS {median('handshakes'):g} "
          f"({median('resumed'):g} resumed)")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--delays", default="0,50,150", help="milliseconds each way, comma-separated")
    parser.add_argument("--binary", type=Path, default=REPO / "build/release/src/vanectl")
    options = parser.parse_args()
    require_root()
    print(f"vanectl attack behind a relay, {options.rounds} rounds each, medians ({options.binary})")
    with throwaway_ca() as ca:
        for delay_ms in (int(d) for d in options.delays.split(",")):
            with Sandbox(ca, binary=options.binary.resolve()) as sandbox:
                service = sandbox.start_world(port=SERVICE_PORT)
                sandbox.start_tcp_relay(API_HOST, SERVICE_PORT, delay_ms)
                sandbox.plant_consent(reports=False)
                watch = TunnelWatch(sandbox)
                for scenario in REQUESTS_BEFORE:
                    rounds = [measure(sandbox, service, watch, scenario) for _ in range(options.rounds)]
                    report(delay_ms, scenario, rounds)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except pexpect.TIMEOUT as error:
        sys.exit(f"no answer in time: {error}")

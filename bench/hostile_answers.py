"""Peak resident memory of vanectl runs against hostile service answers.

Each case runs the release binary (or VANECTL_E2E_BINARY) once in a sandbox
of the end-to-end suite, signed in, against the test service answering one
request with a streamed hostile body, and prints the exit status, the last
line shown and the peak resident memory of the run. Target: every run
under 200 MB. Needs root, like the end-to-end suite.

Usage: /usr/bin/python3 bench/hostile_answers.py [CASE-SUBSTRING]
(bench/hostile_answers_bench.sh runs every case against the benchmark build)
"""
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests/e2e"))

import pexpect  # noqa: E402
from dialogue import CHOOSE_LOCATION, PAGE_PROMPT  # noqa: E402
from sandbox import PYTHON, Sandbox, require_root, throwaway_ca, transcript_lines  # noqa: E402

TARGET_MB = 200
MIB = 1 << 20
STATUS = ("status", "GET /v1/server/user")
LOCATIONS = ("multi", "GET /v1/server/clusters/double")
# A location as the service describes one, about 300 bytes.
LOCATION = ('{"id":"de-fra","country":"Germany","countryCode":"DE","location":"Frankfurt",'
            '"region":"Europe","regionCode":"eu","type":"generic","load":"31",'
            '"hostname":"de-fra.example.net","ip":"192.0.2.10","unrestricted":true,'
            '"transit":null,"note":"' + "n" * 80 + '"}')


def nested(prefix: str, depth: int, suffix: str) -> list:
    return [[prefix, 1], ["[", depth], ["]", depth], [suffix, 1]]


CASES = [
    ("status: a body without end", STATUS, [["x", None]]),
    ("status: 63 MiB of '['", STATUS, [["[", 63 * MIB]]),
    ("status: a million nested arrays in city", STATUS,
     nested('{"secured":true,"ip":"203.0.113.7","city":', 1_000_000, "}")),
    ("status: a 60 MiB city", STATUS, [['{"secured":true,"city":"', 1], ["a", 60 * MIB], ['"}', 1]]),
    ("status: NUL bytes and invalid UTF-8 in text", STATUS,
     [['{"secured":true,"ip":"203.0.113.7\\u0000x","city":"\udcff\udcfe"}', 1]]),
    ("locations: ten million empty", LOCATIONS, [["[", 1], ["{},", 10_000_000 - 1], ["{}]", 1]]),
    ("locations: 200,000 of 300 bytes", LOCATIONS, [["[", 1], [LOCATION + ",", 199_999], [LOCATION + "]", 1]]),
    ("locations: a 60 MiB string in one", LOCATIONS,
     [['[{"country":"', 1], ["a", 60 * MIB], ['"}]', 1]]),
    ("locations: a million nested arrays in unrestricted", LOCATIONS,
     nested('[{"unrestricted":', 1_000_000, "}]")),
    ("locations: a body without end", LOCATIONS, [["[", 1], ["{},", None]]),
    ("locations: 64 MiB in locations of 1 MiB", LOCATIONS,
     [["[", 1], ['{"country":"' + "a" * (MIB - 16) + '"},', 63], ['{"country":"' + "a" * (MIB - 16) + '"}]', 1]]),
]
# Rows of the terminal: a long list asks for fewer pages.
ROWS = 1000


def run_case(ca, command, request, pieces) -> tuple[int, str, float]:
    """The exit status, the last line shown and the peak in megabytes. A list
    that was accepted is paged through, and the run ends at the
    location prompt, whose input is closed."""
    with Sandbox(ca) as sandbox:
        sandbox.start_world(script={request: {"stream": pieces}})
        sandbox.plant_consent(reports=False)
        sandbox.plant_sign_in()
        peak = sandbox.state / "peak_rss"
        argv = [PYTHON, str(REPO / "bench/peak_rss.py"), str(peak)] + sandbox._launched([command])
        child = pexpect.spawn(argv[0], argv[1:], env=sandbox.env(), dimensions=(ROWS, 100), timeout=120,
                              maxread=65536, searchwindowsize=len(CHOOSE_LOCATION) * 2)
        tail = b""
        while True:
            seen = child.expect_exact([PAGE_PROMPT, CHOOSE_LOCATION, pexpect.EOF])
            tail = (tail + child.before)[-4096:]
            if seen == 0:
                child.sendline("")
            elif seen == 1:
                tail += CHOOSE_LOCATION.encode()
                child.sendeof()
            else:
                break
        child.close()
        code = child.exitstatus if child.exitstatus is not None else 128 + child.signalstatus
        lines = transcript_lines(tail.decode(errors="replace"))
        return code, (lines[-1] if lines else ""), int(peak.read_text()) / 1024


def main(argv) -> int:
    require_root()
    chosen = [case for case in CASES if not argv or argv[0] in case[0]]
    worst = 0.0
    with throwaway_ca() as ca:
        for name, (command, request), pieces in chosen:
            code, last, megabytes = run_case(ca, command, request, pieces)
            worst = max(worst, megabytes)
            print(f"{name:52} exit {code:3}  peak {megabytes:6.1f} MB  last line: {last[:60]!r}", flush=True)
    print(f"largest peak {worst:.1f} MB (target < {TARGET_MB} MB)")
    return 0 if worst < TARGET_MB else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

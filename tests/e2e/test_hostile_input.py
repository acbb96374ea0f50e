"""Input no real service or OpenVPN hands over: answers without end, values
nested a million deep, texts too long to read at once, NUL bytes and invalid
UTF-8, a status file line of megabytes. Each run ends as unusable input
does, changes nothing stored, and the next run is normal. And words that
would command the terminal: they reach it with "?" for each control."""
import re
from pathlib import Path

import pytest

from dialogue import (CHOOSE_LOCATION, CONNECTED, GENERIC_FAILURE, NO_LOCATIONS, NO_STATUS, NOT_CONNECTED,
                      PAGE_PROMPT, ZERO_TRAFFIC)
from sandbox import DEMO, STATUS_FILE

MIB = 1 << 20
STATUS = ("status", "GET /v1/server/user")
LOCATIONS = ("multi", "GET /v1/server/clusters/double")
# A body piece the script's JSON cannot hold as text: invalid UTF-8.
INVALID_UTF8 = "\udcff\udcfe"


def nested(prefix: str, depth: int, suffix: str) -> list:
    return [[prefix, 1], ["[", depth], ["]", depth], [suffix, 1]]


def stored(data_dir: Path) -> dict[str, bytes]:
    return {str(p.relative_to(data_dir)): p.read_bytes() for p in sorted(data_dir.rglob("*")) if p.is_file()}


@pytest.mark.parametrize("request_of, pieces, expected", [
    pytest.param(STATUS, [["x", None]], (789 % 256, [NO_STATUS]), id="status without end"),
    pytest.param(STATUS, [["[", 9 * MIB]], (789 % 256, [NO_STATUS]), id="status past the size cap"),
    pytest.param(STATUS, nested('{"secured":true,"city":', 1_000_000, "}"), (0, [NOT_CONNECTED]),
                 id="status nested a million deep"),
    pytest.param(STATUS, [['{"secured":true,"city":"', 1], ["a", 2 * MIB], ['"}', 1]], (0, [NOT_CONNECTED]),
                 id="status too long to read at once"),
    pytest.param(STATUS, [['{"secured":true,"city":"' + INVALID_UTF8 + '"}', 1]], (0, [NOT_CONNECTED]),
                 id="status with invalid UTF-8"),
    pytest.param(LOCATIONS, [["[", 1], ["{},", None]], (678 % 256, GENERIC_FAILURE),
                 id="locations without end"),
    pytest.param(LOCATIONS, nested('[{"unrestricted":', 1_000_000, "}]"), (678 % 256, [NO_LOCATIONS]),
                 id="location nested a million deep"),
    pytest.param(LOCATIONS, [['[{"country":"', 1], ["a", 2 * MIB], ['"}]', 1]], (678 % 256, [NO_LOCATIONS]),
                 id="location too long to read at once"),
    pytest.param(LOCATIONS, [['[{"country":"a\\u0000b"},{"country":"' + INVALID_UTF8 + '"}]', 1]],
                 (678 % 256, [NO_LOCATIONS]), id="locations with NUL and invalid UTF-8"),
])
def test_hostile_answer_changes_nothing(sandbox, world, data_dir, request_of, pieces, expected):
    command, request = request_of
    sandbox.plant_consent(reports=False)
    sandbox.plant_sign_in()
    assert sandbox.vanectl("status") == (0, [NOT_CONNECTED])
    before = stored(data_dir)

    world.script({request: {"stream": pieces}})
    assert sandbox.vanectl(command) == expected
    assert stored(data_dir) == before

    world.script({})
    assert sandbox.vanectl("status") == (0, [NOT_CONNECTED])


def test_status_file_line_of_megabytes(sandbox, data_dir):
    sandbox.start_world(secured="always")
    sandbox.plant_consent(reports=False)
    sandbox.plant_sign_in()
    status_file = sandbox.path(STATUS_FILE)
    normal = (0, [CONNECTED, f"Your new IP: {DEMO.ip}", "Received/Sent: 2.0 kB/1.0 kB"])
    status_file.write_text("TUN/TAP read bytes,1024\nTUN/TAP write bytes,2048\n")
    assert sandbox.vanectl("status") == normal
    before = stored(data_dir)

    status_file.write_text("TUN/TAP read bytes," + "9" * (4 * MIB) + "\n")
    assert sandbox.vanectl("status") == (0, normal[1][:2] + [f"{STATUS_FILE}: line too long", ZERO_TRAFFIC])
    assert stored(data_dir) == before

    status_file.write_text("TUN/TAP read bytes,1024\nTUN/TAP write bytes,2048\n")
    assert sandbox.vanectl("status") == normal


# A window title, a colour and a C1 control sequence introducer, as JSON
# carries them ("\u001b", "\u0007", "\u009b"), and what the terminal shows.
ESCAPES = "\x1b]0;TITLE\x07\x1b[31mRED\x9b2J"
ESCAPES_SHOWN = "?]0;TITLE??[31mRED?2J"
# Raw bytes no JSON text may hold: a C1 byte of 8 bits, and invalid UTF-8.
RAW_BYTES = "\udc9b2J\udcc0\udc80"
# What /usr/bin/clear writes before the list: the one escape vanectl sends itself.
CLEARED = re.compile(rb"(\x1b\[H)?\x1b\[2J(\x1b\[3J)?")
MISSING_STATISTICS = "Detailed statistics unavailable - missing status file"


def shown_bytes(sandbox, command: str) -> tuple[int, bytes]:
    """A run that reads two empty lines, enough to page through two
    locations, and then nothing: its exit status and all it wrote, on
    standard output and standard error, as bytes, the screen's clearing left out."""
    run = sandbox.run(["vanectl", command], check=False, text=False, input=b"\n\n")
    return run.returncode, CLEARED.sub(b"", run.stdout) + run.stderr


@pytest.mark.parametrize("request_of, answer, expected", [
    pytest.param(STATUS, {"body": {"secured": True, "ip": ESCAPES}},
                 (0, [CONNECTED, f"Your new IP: {ESCAPES_SHOWN}", MISSING_STATISTICS, ZERO_TRAFFIC]),
                 id="status address with escapes"),
    pytest.param(STATUS, {"stream": [['{"secured":true,"ip":"' + RAW_BYTES + '"}', 1]]}, (0, [NOT_CONNECTED]),
                 id="status address with raw bytes"),
    pytest.param(LOCATIONS, {"body": [{"id": "x", "country": ESCAPES, "location": "S\u00e3o Paulo"},
                                      {"id": "y", "country": "Schweiz", "location": "Z\u00fcrich\u0085"}]},
                 (2, ["", f"{PAGE_PROMPT}0 {ESCAPES_SHOWN} S\u00e3o Paulo",
                      f"{PAGE_PROMPT}1 Schweiz Z\u00fcrich?", CHOOSE_LOCATION,
                      "Standard input has ended before a location was given.",
                      "Give the location's number on standard input, after one empty line per "
                      "location listed."]),
                 id="locations with escapes"),
    pytest.param(LOCATIONS, {"stream": [['[{"id":"x","country":"' + RAW_BYTES + '"}]', 1]]},
                 (678 % 256, [NO_LOCATIONS]), id="locations with raw bytes"),
])
def test_service_words_reach_the_terminal_without_controls(sandbox, world, request_of, answer, expected):
    command, request = request_of
    sandbox.plant_consent(reports=False)
    sandbox.plant_sign_in()
    world.script({request: answer})
    code, output = shown_bytes(sandbox, command)
    for control in (b"\x1b", b"\x07", b"\x9b", b"\xc2\x9b", b"\xc2\x85", b"\xc0"):
        assert control not in output
    assert (code, output.decode().splitlines()) == expected

"""Two runs at once, as an administrator with two terminals (or a script
started twice) makes them: whatever the pair does together, at most one
OpenVPN of ours runs afterwards, the pid file names it, and `down` stops it.

Each pair is started several times, the second run after a different delay,
so that it meets the first at different points of its way: its dialogue,
its start of OpenVPN, its wait for the tunnel, its stop.
"""
import threading
import time

import pexpect
import pytest

from dialogue import converse
from sandbox import DATA_DIR, OPENVPN

# A pid file naming no process: an earlier connection, long stopped.
STOPPED_EARLIER = "999999"

# Exit statuses as the shell sees them.
SUCCESS, FAILURE, ALREADY_RUNNING = 0, 678 % 256, 777 % 256


def finish_dialogue(sandbox, args, delay, outcomes, slot):
    """Starts vanectl after `delay` seconds and answers whatever it asks: a
    wizard signs in again when a `forget` beside it came first."""
    time.sleep(delay)
    term = sandbox.spawn(*args)
    try:
        # Two runs at once beside the rest of the suite: a generous limit,
        # since a wizard may wait for its tunnel on a busy machine.
        outcomes[slot] = (*converse(term, timeout=180), term.raw)
    except pexpect.TIMEOUT as timeout:
        outcomes[slot] = (None, None, f"{term.raw}\n[{timeout}]")


def run_together(sandbox, first, second, delay):
    """Both runs to their end; their exit statuses."""
    outcomes = [None, None]
    threads = [threading.Thread(target=finish_dialogue, args=(sandbox, args, wait, outcomes, slot))
               for slot, (args, wait) in enumerate([(first, 0), (second, delay)])]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for args, (code, signal, transcript) in zip([first, second], outcomes):
        assert code is not None, f"vanectl {args} did not end (signal {signal}):\n{transcript}"
    return [code for code, _, _ in outcomes]


def assert_one_tracked_openvpn(sandbox):
    """At most one OpenVPN of ours runs, and the pid file names it; `down`,
    twice at once, stops it."""
    running = sandbox.processes(OPENVPN)
    assert len(running) <= 1, f"several OpenVPN processes: {running}"
    pid_file = sandbox.path(f"{DATA_DIR}/run/vanectl.pid")
    if running:
        assert pid_file.read_text() == str(running[0])
    assert run_together(sandbox, ["down"], ["down"], 0) == [SUCCESS, SUCCESS]
    assert sandbox.processes(OPENVPN) == []


WIZARD = {"plain": [], "attack": ["attack"], "multi": ["multi"]}

# Each round: the pair's two command lines and the second run's delay. A
# wizard spends about a second in its dialogue and downloads before it
# starts OpenVPN, then waits 8 seconds for the tunnel. Every round ends
# with `down` twice at once.
TWO_WIZARDS = [(WIZARD[a], WIZARD[b], delay) for a, b, delay in
               [("plain", "attack", 0), ("attack", "multi", 0), ("multi", "plain", 0), ("attack", "attack", 0.6)]]
PAIRS = {
    **{f"wizards {' '.join(a) or 'plain'} and {' '.join(b) or 'plain'} after {delay}s": [(a, b, delay)]
       for a, b, delay in TWO_WIZARDS},
    "wizard and down": [(["attack"], ["down"], delay) for delay in (0.5, 4)],
    "wizard and forget": [(["attack"], ["forget"], delay) for delay in (0, 0.5)],
}


@pytest.mark.long(20)
@pytest.mark.parametrize("pair", PAIRS)
def test_runs_at_once_leave_one_tracked_openvpn(sandbox, world, pair):
    sandbox.plant_consent(reports=False)
    for first, second, delay in PAIRS[pair]:
        sandbox.plant_sign_in()
        # An earlier connection, long stopped, left its pid file.
        sandbox.data_dir().joinpath("run").mkdir(mode=0o700, exist_ok=True)
        sandbox.path(f"{DATA_DIR}/run/vanectl.pid").write_text(STOPPED_EARLIER)
        codes = run_together(sandbox, first, second, delay)
        if "wizards" in pair:
            # One connects; the other is refused, at its sign-in or at its start.
            assert sorted(codes) == [SUCCESS, ALREADY_RUNNING], (first, second, delay)
        assert FAILURE not in codes, (first, second, delay, codes)
        assert_one_tracked_openvpn(sandbox)

"""What vanectl shows on the terminal, line by line, for the scenarios.

A transcript line is what the terminal shows: prompts followed by the echo of
what was typed, and "[clear]" where the screen was cleared.
"""
import re
import time

import pexpect

from sandbox import DEMO, GENERIC

CONSENT = ('Ostrevane would like to send error reports to Ostrevane servers to improve our '
           'service and user experience. To disable error reporting, input the word ("NO") '
           'and press ENTER.')
EMAIL_PROMPT = "Enter Ostrevane account email: "
PASSWORD_PROMPT = "Enter Ostrevane account Password: "
CODE_PROMPT = "Enter your 2FA code: "
PAGE_PROMPT = "press enter for next page"
CHOOSE_LOCATION = "Enter a number to select the location"
TYPE_MENU = ["Enter a number to select the VPN connection type. For default UDP, press ENTER",
             "0 TCP", "1 UDP", "1 selected"]
CHECKING = "Checking for connection status..."
CONNECTED = "Connected to Ostrevane VPN"
NOT_CONNECTED = "Not connected to Ostrevane VPN"
UNABLE = "Was unable to connect to VPN server. Please try another server."
RUNNING = "VPN process is running. To turn it off, enter the down argument: vanectl down"
NO_STATUS = "Trouble getting connection status"
DOWN = "VPN is down."
LOGGED_OUT = "Logged out"
# On standard error, where no script sends DNS lookups into the tunnel.
NO_SCRIPT = ["Warning: DNS lookups do not go through the VPN: there is no /etc/openvpn/update-resolv-conf "
             "to send them there.",
             "Fix: apt install resolvconf, then apt install --reinstall -o Dpkg::Options::=--force-confmiss openvpn"]
NEEDS_ROOT = "Ostrevane requires root privileges, please use sudo!"
NO_OPENVPN = "OpenVPN binary not found, please install the package"
NO_LOCATIONS = "No locations are available at the moment, please try again later"
MULTIHOP_UNAVAILABLE = "No MultiHop servers are currently available. (Press ENTER to continue)"
GENERIC_FAILURE = ["Error has occured, try to restart the app ",
                   "If problem persists - contact support"]

# Country and location of the test service's locations, as the list shows them.
LOCATION_NAMES = {
    "de-fra": "Germany Frankfurt",
    "nl-ams": "Netherlands Amsterdam",
    "us-nyc": "United States New York",
    "jp-tyo": "Japan Tokyo",
    "ch-de": "Germany Frankfurt via Zurich",
}

# "Received/Sent: " and two byte counts, neither of them zero: OpenVPN's
# counters once traffic has passed.
TRAFFIC = re.compile(r"Received/Sent: [1-9][0-9.]* k?B/[1-9][0-9.]* k?B")
# The same, zero allowed: the display a connection ends with comes the moment
# the tunnel is up, before OpenVPN has counted anything.
COUNTS = re.compile(r"Received/Sent: [0-9][0-9.]* k?B/[0-9][0-9.]* k?B")
ZERO_TRAFFIC = "Received/Sent: 0 B/0 B"
# The exit status of a connection that does not come up, as the shell sees it.
CONNECTION_FAILED = 999 % 256


def sign_in(account=DEMO) -> list[str]:
    """E-mail, password (never echoed) and one-time code."""
    return [EMAIL_PROMPT + account.email, PASSWORD_PROMPT, CODE_PROMPT + account.otp]


def answer_sign_in(term, account=DEMO):
    """Types the answers whose lines sign_in expects."""
    term.answer(EMAIL_PROMPT, account.email)
    term.answer_secret(PASSWORD_PROMPT, account.password)
    term.answer(CODE_PROMPT, account.otp)


def location_list(idents=GENERIC, rows=24) -> list[str]:
    """The cleared screen, then the locations paged for a terminal of `rows`
    rows: R-1 lines on the first page, R on every later one."""
    lines, counter = ["[clear]"], 0
    for number, ident in enumerate(idents):
        counter += 1
        if counter >= rows:
            lines.append(PAGE_PROMPT)
            counter = 0
        lines.append(f"{number} {LOCATION_NAMES[ident]}")
    return lines + [CHOOSE_LOCATION]


def connected(account=DEMO, traffic=COUNTS) -> list:
    return [CONNECTED, f"Your new IP: {account.ip}", traffic]


UDP_CONNECTION = TYPE_MENU + ["", CHECKING] + connected()


def connect_over_udp(sandbox):
    """A signed-in `attack` that connects over UDP, its dialogue checked; the
    finished terminal, for what it said on standard error."""
    sandbox.plant_consent(reports=False)
    sandbox.plant_sign_in()
    term = sandbox.spawn("attack")
    term.answer(TYPE_MENU[-1], "")
    code, lines = term.finish()
    assert (code, lines) == (0, resolve(lines, UDP_CONNECTION))
    return term


# Whatever a run may ask, and what converse answers: reports allowed, the
# account's sign-in, the first location, the next page, UDP.
ANSWERS = ((CONSENT[:40], ""), (EMAIL_PROMPT, DEMO.email), (PASSWORD_PROMPT, DEMO.password),
           (CODE_PROMPT, DEMO.otp), (CHOOSE_LOCATION, "0"), (PAGE_PROMPT, ""), (TYPE_MENU[-1], ""))
# How long a password prompt may take to turn echo off; and, answering
# blindly, how long a run may show no question before it gets the answer.
IDLE = 5


def converse(term, timeout: float = 60, blind_answer: str | None = None) -> tuple[int | None, int | None]:
    """Answers whatever the run asks (ANSWERS) until it ends: its exit status
    and the signal that ended it. pexpect.TIMEOUT, the run killed, when it
    has not ended within `timeout` seconds. With blind_answer, a run that
    shows no question for IDLE seconds gets it typed, for a question whose
    text could not be written; without, a quiet run is left waiting (a
    wizard waits for its tunnel)."""
    child = term.child
    patterns = [prompt for prompt, _ in ANSWERS] + [pexpect.EOF, pexpect.TIMEOUT]
    ended = patterns.index(pexpect.EOF)
    deadline = time.monotonic() + timeout
    while (left := deadline - time.monotonic()) > 0:
        index = child.expect_exact(patterns, timeout=left if blind_answer is None else min(IDLE, left))
        if index == ended:
            child.close()
            return child.exitstatus, child.signalstatus
        if index < ended:
            prompt, answer = ANSWERS[index]
            if prompt == PASSWORD_PROMPT:
                child.waitnoecho(IDLE)
            child.sendline(answer)
        elif blind_answer is not None:
            child.sendline(blind_answer)
    child.close(force=True)
    raise pexpect.TIMEOUT(f"no end within {timeout} seconds")


def resolve(lines: list[str], expected: list) -> list[str]:
    """`expected` with each pattern replaced by the line it matches, so that
    `lines == resolve(lines, expected)` compares exactly and pytest shows the
    difference; an unmatched pattern stays visible as <pattern>."""
    out = []
    for index, entry in enumerate(expected):
        if isinstance(entry, re.Pattern):
            line = lines[index] if index < len(lines) else None
            out.append(line if line is not None and entry.fullmatch(line) else f"<{entry.pattern}>")
        else:
            out.append(entry)
    return out

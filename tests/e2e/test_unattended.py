"""vanectl run with no person at a terminal: answers piped in, one per line,
and a run that ends at once when its input ends before an answer."""
import json

import pytest

from dialogue import (CHECKING, CODE_PROMPT, CONSENT, EMAIL_PROMPT, PASSWORD_PROMPT, TRAFFIC, TYPE_MENU, connected,
                      resolve)
from sandbox import DEMO, OPENVPN, STATUS_FILE

# The exit status of a run that cannot get an answer it needs.
USAGE = 2


def piped(sandbox, *args: str, answers: str = ""):
    """vanectl with these arguments, its standard input a pipe holding
    `answers`: exit status, standard output's lines, standard error's lines."""
    done = sandbox.run(["vanectl", *args], input=answers, check=False)
    return done.returncode, done.stdout.splitlines(), done.stderr.splitlines()


def test_piped_sign_in_and_connection(sandbox, world, data_dir):
    sandbox.plant_consent(reports=False)
    answers = f"{DEMO.email}\n{DEMO.password}\n{DEMO.otp}\n1\n"
    code, lines, errors = piped(sandbox, "attack", answers=answers)
    assert code == 0, errors
    # Nothing is echoed from a pipe: the prompts stand on one line.
    expected = [EMAIL_PROMPT + PASSWORD_PROMPT, CODE_PROMPT + TYPE_MENU[0], *TYPE_MENU[1:], CHECKING,
                *connected()]
    assert lines == resolve(lines, expected)
    assert (data_dir / "credentials/authpass.txt").read_text() == (
        f"{DEMO.service_username}\n{DEMO.service_password}\n")
    assert sandbox.vpn_clients("udp") == [DEMO.service_username]


@pytest.mark.parametrize("args, answers, question, signed_in", [
    (["version"], "", "the answer to the error-report question", False),
    (["attack"], "\n", "the account's e-mail address", False),
    (["attack"], f"\n{DEMO.email}\n", "the account's password", False),
    # Tokens waiting for their one-time code are no sign-in.
    (["attack"], f"\n{DEMO.email}\n{DEMO.password}\n", "the one-time code", False),
    ([], f"\n{DEMO.email}\n{DEMO.password}\n{DEMO.otp}\n", "the line the next page of locations waits for",
     True),
])
def test_input_ending_before_an_answer_ends_the_run(sandbox, world, data_dir, args, answers, question, signed_in):
    code, lines, errors = piped(sandbox, *args, answers=answers)
    assert code == USAGE
    assert errors[0] == f"Standard input has ended before {question} was given."
    assert len(errors) == 2
    assert (data_dir / "credentials/tokens.txt").exists() == signed_in
    assert sandbox.processes(OPENVPN) == []
    assert lines[0] == CONSENT


def test_input_ending_at_the_connection_type_starts_nothing(sandbox, world, data_dir):
    sandbox.plant_consent(reports=False)
    sandbox.plant_sign_in()
    code, lines, errors = piped(sandbox, "attack")
    assert (code, lines) == (USAGE, TYPE_MENU)
    assert errors[0] == "Standard input has ended before the connection type was given."
    assert sandbox.processes(OPENVPN) == []
    assert not (data_dir / "run/vanectl.pid").exists()


def test_login_alone_signs_in_and_connects_nothing(sandbox, world, data_dir):
    sandbox.plant_consent(reports=False)
    code, lines, errors = piped(sandbox, "login", answers=f"{DEMO.email}\n{DEMO.password}\n{DEMO.otp}\n")
    assert (code, lines, errors) == (0, [EMAIL_PROMPT + PASSWORD_PROMPT, CODE_PROMPT + "Logged in"], [])
    assert (data_dir / "credentials/authpass.txt").read_text() == (
        f"{DEMO.service_username}\n{DEMO.service_password}\n")
    assert sandbox.processes(OPENVPN) == []
    assert "POST /v1/auth/activate" in world.request_lines()
    # Signed in, a connection asks nothing but what the command line leaves open.
    code, lines, errors = piped(sandbox, "attack", answers="0\n")
    assert code == 0, errors
    assert sandbox.vpn_clients("tcp") == [DEMO.service_username]


def test_login_takes_the_password_from_a_file_of_roots_alone(sandbox, world, data_dir):
    sandbox.plant_consent(reports=False)
    password_file = sandbox.path("/root/vpn-password")
    password_file.write_text(DEMO.password + "\n")
    password_file.chmod(0o644)
    code, lines, errors = piped(sandbox, "login", "--password-file", "/root/vpn-password",
                                answers=f"{DEMO.email}\n{DEMO.otp}\n")
    assert (code, lines) == (USAGE, [])
    assert errors == ["Refusing the password file /root/vpn-password: others may open it "
                      "(chmod 600 /root/vpn-password)"]
    assert world.request_lines() == []

    password_file.chmod(0o600)
    code, lines, errors = piped(sandbox, "login", "--password-file", "/root/vpn-password",
                                answers=f"{DEMO.email}\n{DEMO.otp}\n")
    assert (code, lines, errors) == (0, [EMAIL_PROMPT, CODE_PROMPT + "Logged in"], [])
    assert json.loads(world.requests()[0]["body"]) == {"username": DEMO.email, "password": DEMO.password}


def test_connect_by_name_asks_nothing(sandbox, world, data_dir):
    sandbox.plant_consent(reports=False)
    sandbox.plant_sign_in()
    code, lines, errors = piped(sandbox, "connect", "NL-AMS", "--tcp")
    assert code == 0, errors
    assert lines == resolve(lines, [CHECKING, *connected()])
    pid = int((data_dir / "run/vanectl.pid").read_text())
    assert sandbox.cmdline(pid)[2] == "/root/.ostrevane/configs/nl-ams/nl-ams-tcp.ovpn"
    assert sandbox.vpn_clients("tcp") == [DEMO.service_username]
    assert piped(sandbox, "down")[0] == 0

    # A country code: that country's first location, over UDP.
    code, lines, errors = piped(sandbox, "connect", "us")
    assert code == 0, errors
    pid = int((data_dir / "run/vanectl.pid").read_text())
    assert sandbox.cmdline(pid)[2] == "/root/.ostrevane/configs/us-nyc/us-nyc-udp.ovpn"


def test_attack_takes_the_connection_type_from_the_command_line(sandbox, world, data_dir):
    sandbox.plant_consent(reports=False)
    sandbox.plant_sign_in()
    code, lines, errors = piped(sandbox, "attack", "--tcp")
    assert code == 0, errors
    assert lines == resolve(lines, [CHECKING, *connected()])
    assert sandbox.vpn_clients("tcp") == [DEMO.service_username]


@pytest.mark.parametrize("args, error", [
    (["connect", "atlantis"], 'No location is named "atlantis": vanectl locations lists them'),
    (["connect", "x\x1b[2J"], 'No location is named "x?[2J": vanectl locations lists them'),
    (["connect", "de-fra", "--tcp", "--udp"], "--tcp and --udp exclude each other: give one of them"),
    (["attack", "--fast"], "Unknown option: --fast"),
])
def test_names_and_options_it_cannot_follow_start_nothing(sandbox, world, data_dir, args, error):
    sandbox.plant_consent(reports=False)
    sandbox.plant_sign_in()
    code, lines, errors = piped(sandbox, *args)
    assert (code, errors) == (USAGE, [error])
    assert not any("/configurations/" in line for line in world.request_lines())
    assert sandbox.processes(OPENVPN) == []


def test_locations_for_programs(sandbox, world):
    sandbox.plant_consent(reports=False)
    sandbox.plant_sign_in()
    code, lines, errors = piped(sandbox, "locations", "--json")
    assert (code, errors) == (0, [])
    listed = json.loads("\n".join(lines))
    assert [entry["id"] for entry in listed] == ["de-fra", "nl-ams", "us-nyc", "jp-tyo"]
    assert listed[0] == {"id": "de-fra", "connectionName": "de-fra", "country": "Germany", "countryCode": "DE",
                         "location": "Frankfurt"}
    code, lines, errors = piped(sandbox, "locations")
    assert (code, lines[0]) == (0, "de-fra DE Germany Frankfurt")


def status_object(sandbox):
    """`status --json`: its exit status and the one object it printed."""
    code, lines, errors = piped(sandbox, "status", "--json")
    assert len(lines) == 1, lines
    return code, json.loads(lines[0])


def test_status_for_programs(sandbox, world, data_dir):
    sandbox.plant_consent(reports=False)
    sandbox.plant_sign_in()
    code, lines, errors = piped(sandbox, "connect", "nl-ams", "--tcp")
    assert code == 0, errors
    assert lines == resolve(lines, [CHECKING, *connected()])
    # The counts are OpenVPN's live ones, asked over its management
    # interface: its status file is no longer needed for them.
    sandbox.wait_for_traffic()
    sandbox.path(STATUS_FILE).unlink()
    code, lines, errors = piped(sandbox, "status")
    assert (code, lines) == (0, resolve(lines, connected(traffic=TRAFFIC)))

    code, status = status_object(sandbox)
    assert code == 0
    pid = int((data_dir / "run/vanectl.pid").read_text())
    assert {key: status[key] for key in ("version", "state", "openvpnState", "secured", "ip", "location",
                                         "protocol", "pid", "serviceError")} == {
        "version": 1, "state": "connected", "openvpnState": "connected", "secured": True, "ip": DEMO.ip,
        "location": "nl-ams", "protocol": "tcp", "pid": pid, "serviceError": None}
    assert status["device"].startswith("tun")
    assert status["bytesReceived"] > 0 and status["bytesSent"] > 0
    # The findings carry the lines the text status warns with.
    text_warnings = piped(sandbox, "status")[2]
    assert status["dns"]["warning"] + status["ipv6"]["warning"] == text_warnings

    assert piped(sandbox, "down")[0] == 0
    code, status = status_object(sandbox)
    assert code == 0
    assert (status["state"], status["secured"], status["pid"], status["bytesSent"]) == (
        "disconnected", False, None, None)

"""The wizard's other ways in (attack, multi), an unconfirmed connection, and
the runs after a connection: the refused second run, status, down, forget."""
import re

import pytest

from dialogue import (CHECKING, CHOOSE_LOCATION, CONNECTION_FAILED, DOWN, LOGGED_OUT, NOT_CONNECTED, NO_STATUS,
                      RUNNING, TRAFFIC, TYPE_MENU, UNABLE, ZERO_TRAFFIC, answer_sign_in, connect_over_udp,
                      connected, location_list, resolve, sign_in)
from sandbox import DEMO, HOOK_CALLS, OPENVPN, STATUS_FILE, TRANSIT


def connect(sandbox) -> int:
    """What the first run leaves behind, signed in and connected (over UDP):
    OpenVPN's process id."""
    connect_over_udp(sandbox)
    return int(sandbox.path("/root/.ostrevane/run/vanectl.pid").read_text())


def test_attack_takes_the_suggested_location(sandbox, world, data_dir):
    connect(sandbox)
    bearer = f"Bearer {DEMO.access_token}"
    assert [(line, r["headers"].get("Authorization"))
            for line, r in zip(world.request_lines(), world.requests())] == [
        ("GET /v1/account/users/me", bearer), ("GET /v1/account/users/me", bearer),
        ("GET /v1/server/suggest", bearer), ("GET /v1/server/suggest", bearer),
        ("GET /v1/server/configurations/de-fra", bearer),
        ("GET /v1/server/configurations/de-fra", bearer),
        ("GET /v1/server/user", None)]
    assert (data_dir / "tmp/de-fra.zip").read_bytes() == (world.configs / "de-fra.zip").read_bytes()


def test_multi_offers_multihop_locations(sandbox, world, data_dir):
    sandbox.plant_consent(reports=False)
    sandbox.plant_sign_in()
    term = sandbox.spawn("multi")
    term.answer(CHOOSE_LOCATION, "0")
    term.answer(TYPE_MENU[-1], "0")
    code, lines = term.finish()
    expected = location_list(["ch-de"]) + ["0"] + TYPE_MENU + ["0", CHECKING] + connected()
    assert (code, lines) == (0, resolve(lines, expected))
    # The MultiHop location connects through its transit cluster's archive.
    assert world.request_lines() == [
        "GET /v1/account/users/me", "GET /v1/account/users/me",
        "GET /v1/server/clusters/double", "GET /v1/server/clusters/double",
        f"GET /v1/server/configurations/{TRANSIT}", f"GET /v1/server/configurations/{TRANSIT}",
        "GET /v1/server/user"]
    assert (data_dir / f"tmp/{TRANSIT}.zip").exists()
    pid = int((data_dir / "run/vanectl.pid").read_text())
    assert sandbox.cmdline(pid)[2] == f"/root/.ostrevane/configs/{TRANSIT}/{TRANSIT}-tcp.ovpn"
    assert sandbox.vpn_clients("tcp") == [DEMO.service_username]


TRAFFIC_NOT_SEEN = [
    "OpenVPN brought the tunnel up, but the service does not see this machine's traffic come through it.",
    "Try another server; if every server does this, contact support."]
# With the request's own failure: closed without an answer, and no other
# address found.
SERVICE_NOT_ASKED = re.compile(r"OpenVPN brought the tunnel up, but the service could not be asked whether this "
                               r"machine's traffic comes through it: (?!Trouble getting)\S.*\.")


@pytest.mark.parametrize("status_answer, status_lines, errors, reported", [
    ("not secured", [NOT_CONNECTED], TRAFFIC_NOT_SEEN, []),
    ("none", [], [SERVICE_NOT_ASKED, "Check the network and any firewall on the way, or try another server."],
     [SERVICE_NOT_ASKED]),
])
def test_unconfirmed_connection_is_stopped(sandbox, status_answer, status_lines, errors, reported):
    """The tunnel comes up, but the service does not confirm it: it does not
    see the traffic, or its status request is closed without an answer.
    Only the latter is news to the error reports."""
    script = {"GET /v1/server/user": [{"drop": True}]} if status_answer == "none" else None
    sandbox.start_world(secured="never", script=script)
    sandbox.plant_consent(reports=True)
    sandbox.plant_sign_in()
    term = sandbox.spawn("attack")
    term.answer(TYPE_MENU[-1], "")
    code, lines = term.finish()
    assert (code, lines) == (CONNECTION_FAILED, TYPE_MENU + ["", CHECKING] + status_lines + [UNABLE])
    assert term.error_lines() == resolve(term.error_lines(), errors)
    assert [report["event"]["message"] for report in sandbox.reports()] == resolve(
        [report["event"]["message"] for report in sandbox.reports()], reported)
    assert sandbox.processes(OPENVPN) == []
    assert not sandbox.path(STATUS_FILE).exists()


def test_second_run_while_connected_asks_nothing(sandbox, world):
    connect(sandbox)
    asked_before = len(world.requests())

    code, lines = sandbox.vanectl()
    assert lines == resolve(lines, connected() + [RUNNING])
    assert code == 777 % 256
    # Only the connection status was asked for: no sign-in, no list.
    assert world.request_lines()[asked_before:] == ["GET /v1/server/user"]

    # Once traffic has passed, status shows OpenVPN's counters.
    sandbox.wait_for_traffic()
    code, lines = sandbox.vanectl("status")
    assert (code, lines) == (0, resolve(lines, connected(traffic=TRAFFIC)))


def test_down_stops_openvpn(sandbox, world, data_dir):
    sandbox.install_update_script()
    pid = connect(sandbox)

    assert sandbox.vanectl("down") == (0, [DOWN])
    assert sandbox.processes(OPENVPN) == []
    assert not sandbox.path(STATUS_FILE).exists()
    # OpenVPN ran the update script before it went down; the pid file stays.
    assert sandbox.path(HOOK_CALLS).read_text() == "up tun0\ndown tun0\n"
    assert (data_dir / "run/vanectl.pid").read_text() == str(pid)

    assert sandbox.vanectl("down") == (0, [DOWN])
    assert sandbox.vanectl("status") == (0, [NOT_CONNECTED])


@pytest.mark.parametrize("service, expected", [
    ("secured", (0, connected()[:2] + ["Detailed statistics unavailable - missing status file",
                                       ZERO_TRAFFIC])),
    ("not secured", (0, [NOT_CONNECTED])),
    ("unreachable", (789 % 256, [NO_STATUS])),
])
def test_status_without_a_tunnel(sandbox, service, expected):
    """The service's word alone decides; no OpenVPN status file, no counts."""
    sandbox.plant_consent(reports=False)
    if service != "unreachable":
        sandbox.api().start(secured="always" if service == "secured" else "never")
    assert sandbox.vanectl("status") == expected


def test_forget_signs_out(sandbox, world, data_dir):
    sandbox.plant_consent(reports=False)
    sandbox.plant_sign_in()
    record = data_dir / "connectivity/status.json"
    record.parent.mkdir(mode=0o700)
    record.write_text('{"domain":"https://api.rao.io"}')

    assert sandbox.vanectl("forget") == (0, [LOGGED_OUT])
    assert list((data_dir / "credentials").iterdir()) == []
    # Consent and fallback state stay.
    assert (data_dir / "user_config.json").read_text() == '{"monitorAgreed":true}'
    assert record.read_text() == '{"domain":"https://api.rao.io"}'

    # The next wizard run signs in again from the start.
    term = sandbox.spawn()
    answer_sign_in(term)
    term.answer(CHOOSE_LOCATION, "0")
    term.answer(TYPE_MENU[-1], "1")
    code, lines = term.finish()
    expected = sign_in() + location_list() + ["0"] + TYPE_MENU + ["1", CHECKING] + connected()
    assert (code, lines) == (0, resolve(lines, expected))
    assert world.request_lines()[:2] == ["POST /v1/auth/login", "POST /v1/auth/activate"]
    assert (data_dir / "credentials/tokens.txt").read_text() == \
        f"{DEMO.access_token}\n{DEMO.renew_token}\n"

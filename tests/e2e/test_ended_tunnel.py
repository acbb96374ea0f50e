"""Whatever ends OpenVPN, the machine's resolver is given back: a tunnel's
DNS settings never outlive it, and a process that only looks like ours is
never taken for it.

On a resolvconf machine OpenVPN's down script removes the tunnel's record
(tun0.openvpn); an OpenVPN killed before it could run it leaves the record
first in /etc/resolv.conf, pointing every lookup at a server nobody can
reach."""
import os
import subprocess
import time

import pytest

from dialogue import DOWN, NOT_CONNECTED, connect_over_udp
from ipv6_uplink import with_lines
from resolver_machines import ResolvconfMachine
from sandbox import DATA_DIR, OPENVPN, STATUS_FILE, TESTER, config_archive, wait_until

RECORDS = "/run/resolvconf/interface"
PID_FILE = f"{DATA_DIR}/run/vanectl.pid"


def mended(device: str) -> str:
    return f"Removed the DNS settings of the ended VPN tunnel {device} (resolvconf record {device}.openvpn)."


def records(sandbox) -> list[str]:
    """The tunnels' records resolvconf holds (beside the machine's own)."""
    return sorted(entry.name for entry in sandbox.path(RECORDS).iterdir() if entry.name.endswith(".openvpn"))


def resolv_conf(sandbox) -> str:
    return sandbox.path("/etc/resolv.conf").read_text()


def recorded_pid(sandbox) -> int:
    return int(sandbox.path(PID_FILE).read_text())


def kill_openvpn(sandbox):
    """OpenVPN killed as the out-of-memory killer kills it: no down script."""
    pid = recorded_pid(sandbox)
    sandbox.run(["kill", "-KILL", pid])
    wait_until(lambda: not sandbox.processes(OPENVPN), 10, "the killed OpenVPN to end")


@pytest.fixture
def service(sandbox):
    """A working network whose VPN servers push the tunnel's DNS server."""
    return sandbox.start_world(push_dns=True)


pytestmark = pytest.mark.parametrize("sandbox", [pytest.param(ResolvconfMachine(), id="resolvconf")],
                                     indirect=True)


@pytest.mark.parametrize("command", ["down", "status"])
def test_the_settings_of_a_killed_openvpn_go_with_the_next_look(sandbox, service, command):
    before = resolv_conf(sandbox)
    connect_over_udp(sandbox)
    assert records(sandbox) == ["tun0.openvpn"]
    kill_openvpn(sandbox)
    assert "10.53.0.53" in resolv_conf(sandbox)

    term = sandbox.spawn(command)
    code, lines = term.finish()
    assert code == 0 and lines[:1] == [DOWN if command == "down" else NOT_CONNECTED]
    assert term.error_lines() == [mended("tun0")]
    assert records(sandbox) == []
    assert resolv_conf(sandbox) == before
    # Said once: the next run finds nothing left.
    term = sandbox.spawn(command)
    term.finish()
    assert term.error_lines() == []


def test_a_device_name_taken_by_another_program_does_not_keep_the_settings(sandbox, service):
    before = resolv_conf(sandbox)
    connect_over_udp(sandbox)
    kill_openvpn(sandbox)
    sandbox.run(["ip", "tuntap", "add", "tun0", "mode", "tun"])

    # The next connection's tunnel is tun1: tun0 is taken, by no tunnel.
    assert connect_over_udp(sandbox).error_lines() == [mended("tun0")]
    assert records(sandbox) == ["tun1.openvpn"]
    term = sandbox.spawn("down")
    assert term.finish() == (0, [DOWN])
    assert term.error_lines() == []
    assert records(sandbox) == []
    assert resolv_conf(sandbox) == before


def test_down_waits_for_the_goodbye_of_explicit_exit_notify(sandbox, service):
    before = resolv_conf(sandbox)
    service.set_archive("de-fra", with_lines(config_archive(sandbox.ca, "de-fra"), "explicit-exit-notify 5\n"))
    connect_over_udp(sandbox)
    assert records(sandbox) == ["tun0.openvpn"]

    started = time.monotonic()
    term = sandbox.spawn("down")
    assert term.finish() == (0, [DOWN])
    took = time.monotonic() - started
    assert term.error_lines() == []
    assert records(sandbox) == []
    assert resolv_conf(sandbox) == before
    assert took > 3, "OpenVPN ended before its five notifications: the configuration was not the one run"


@pytest.mark.parametrize("user, started_before_record", [
    pytest.param(TESTER[0], True, id="another user's"),
    pytest.param(None, False, id="root's, started after the record"),
])
def test_an_impostor_under_the_recorded_id_is_neither_ours_nor_signalled(sandbox, service, user,
                                                                          started_before_record):
    connect_over_udp(sandbox)
    sandbox.vanectl("down")
    # A process whose command line reads like our OpenVPN's.
    impostor = sandbox.command(["/usr/bin/python3", "-c", "import time; time.sleep(600)",
                                OPENVPN, "--status", STATUS_FILE, "1"], user)
    process = subprocess.Popen(impostor, env=sandbox.env(user))
    try:
        wait_until(lambda: sandbox.processes("/usr/bin/python3", "-c", "import time; time.sleep(600)"), 10,
                   "the impostor to start")
        pid = sandbox.processes("/usr/bin/python3", "-c", "import time; time.sleep(600)")[0]
        sandbox.path(PID_FILE).write_text(str(pid))
        if not started_before_record:
            an_hour_ago = time.time() - 3600
            os.utime(sandbox.path(PID_FILE), (an_hour_ago, an_hour_ago))

        code, lines = sandbox.vanectl("status")
        assert lines[:1] == [NOT_CONNECTED]
        assert sandbox.vanectl("down") == (0, [DOWN])
        assert process.poll() is None, "the impostor was signalled"
    finally:
        process.kill()
        process.wait()

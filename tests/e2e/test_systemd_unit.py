"""The package's unit template under the real systemd, booted in a machine of
its own inside the sandbox (systemd_machine.py): the tunnel comes up when the
unit starts and at boot once the network is online, systemd follows the
OpenVPN that vanectl leaves and starts the connection again when OpenVPN
dies, but not when `vanectl down` ends it; `systemctl stop` takes it down,
and a start before the sign-in is tried again until the sign-in lets it
through."""
import pytest

from dialogue import CHECKING, CODE_PROMPT, DOWN, EMAIL_PROMPT, NO_SCRIPT, NOT_CONNECTED, connected, resolve
from sandbox import DATA_DIR, DEMO, OPENVPN, wait_until
from systemd_machine import UNIT_DIRECTORY, SystemdMachine

PID_FILE = f"{DATA_DIR}/run/vanectl.pid"
# What a start of the unit writes: the connection, then the warning that the
# machine's lookups stay outside (it has no update script).
STARTED = [CHECKING, *connected(), *NO_SCRIPT]


@pytest.fixture
def machine(sandbox, world, request):
    """A booted machine in a sandbox with a working network."""
    sandbox.plant_consent(reports=False)
    with SystemdMachine(sandbox) as booted:
        yield booted
        if getattr(request.node, "failed_call", False):
            print(f"----- the machine's journal\n{booted.journal()[-8000:]}")


def sign_in(machine):
    """`vanectl login` as provisioning runs it: the password from a file of
    root's, the rest on standard input."""
    password_file = machine.path("/root/vpn-password")
    password_file.write_text(DEMO.password + "\n")
    password_file.chmod(0o600)
    done = machine.run(["vanectl", "login", "--password-file", "/root/vpn-password"],
                       input=f"{DEMO.email}\n{DEMO.otp}\n")
    assert done.stdout.splitlines() == [EMAIL_PROMPT, CODE_PROMPT + "Logged in"]


def tunnel(machine, unit: str, location: str) -> int:
    """The running unit's main process, checked to be the OpenVPN to this
    location that the pid file records."""
    shown = machine.show(unit, "ActiveState", "SubState", "MainPID")
    assert (shown["ActiveState"], shown["SubState"]) == ("active", "running")
    pid = int(shown["MainPID"])
    assert int(machine.path(PID_FILE).read_text()) == pid
    command = machine.cmdline(pid)
    assert (command[0], command[2]) == (OPENVPN, f"{DATA_DIR}/configs/{location}/{location}-udp.ovpn")
    return pid


def status(machine) -> tuple[int, list[str]]:
    done = machine.run(["vanectl", "status"], check=False)
    return done.returncode, done.stdout.splitlines()


@pytest.mark.long(14)
def test_unit_connects_follows_openvpn_and_stops(sandbox, machine):
    unit = "vanectl@nl-ams.service"
    assert machine.run(["systemd-analyze", "verify", "--man=no", f"{UNIT_DIRECTORY}/{unit}"]).stderr == ""
    sign_in(machine)
    machine.run(["systemctl", "start", unit])
    first = tunnel(machine, unit, "nl-ams")
    code, lines = status(machine)
    assert (code, lines) == (0, resolve(lines, connected()))

    # OpenVPN ending without being asked to is a failure of the unit, which
    # systemd answers with a new connection.
    machine.run(["kill", "-KILL", first])
    wait_until(lambda: machine.show(unit, "NRestarts", "SubState") == {"NRestarts": "1", "SubState": "running"},
               30, "the unit's start after OpenVPN's end")
    assert tunnel(machine, unit, "nl-ams") != first
    code, lines = status(machine)
    assert (code, lines) == (0, resolve(lines, connected()))

    machine.run(["systemctl", "stop", unit])
    assert machine.show(unit, "ActiveState", "Result") == {"ActiveState": "inactive", "Result": "success"}
    assert sandbox.processes(OPENVPN) == []
    assert status(machine) == (0, [NOT_CONNECTED])
    output = machine.output(unit)
    assert output == resolve(output, STARTED + STARTED + [DOWN])


def test_enabled_unit_connects_at_boot_once_the_network_is_online(sandbox, machine):
    unit = "vanectl@de-fra.service"
    sign_in(machine)
    machine.run(["systemctl", "enable", "--now", unit])
    tunnel(machine, unit, "de-fra")

    # The plug pulled: the pid file still names the OpenVPN of the last boot.
    machine.hold_network_online()
    machine.reboot(wait=False)
    wait_until(lambda: unit in machine.jobs(), 20, "the boot's start of the unit")
    assert machine.jobs()[unit] == ("start", "waiting")
    assert sandbox.processes(OPENVPN) == []
    machine.bring_network_online()
    machine.wait_for_boot()
    tunnel(machine, unit, "de-fra")
    output = machine.output(unit)
    assert output == resolve(output, STARTED)


@pytest.mark.long(10)
def test_start_without_a_sign_in_connects_once_signed_in(sandbox, machine):
    """A unit started before the sign-in fails, the reason in the journal,
    and keeps trying: the sign-in alone brings the tunnel up."""
    unit = "vanectl@nl-ams.service"
    assert machine.run(["systemctl", "start", unit], check=False).returncode != 0
    assert machine.show(unit, "ActiveState", "SubState", "Result") == {
        "ActiveState": "activating", "SubState": "auto-restart", "Result": "exit-code"}
    # With no one to ask (standard input is /dev/null), the run ends at the first question.
    assert machine.output(unit) == [
        EMAIL_PROMPT + "Standard input has ended before the account's e-mail address was given.",
        "Give the e-mail address, the password and, when the account asks for one, the one-time code on "
        "standard input, one per line; the password may come from a file instead: vanectl login "
        "--password-file FILE."]
    assert sandbox.processes(OPENVPN) == []

    sign_in(machine)
    wait_until(lambda: machine.show(unit, "SubState") == {"SubState": "running"}, 30,
               "the unit's next start")
    tunnel(machine, unit, "nl-ams")


def test_down_by_hand_ends_the_unit_without_a_restart(sandbox, machine):
    """OpenVPN asked to end by `vanectl down` ends cleanly: no failure of the
    unit, which systemd leaves stopped."""
    unit = "vanectl@nl-ams.service"
    sign_in(machine)
    machine.run(["systemctl", "start", unit])
    tunnel(machine, unit, "nl-ams")
    assert machine.run(["vanectl", "down"]).stdout.splitlines() == [DOWN]
    wait_until(lambda: machine.show(unit, "ActiveState")["ActiveState"] not in ("active", "deactivating"), 20,
               "the unit's end")
    assert machine.show(unit, "ActiveState", "SubState", "Result", "NRestarts") == {
        "ActiveState": "inactive", "SubState": "dead", "Result": "success", "NRestarts": "0"}
    # The unit's own stop followed, and found nothing left to stop.
    output = machine.output(unit)
    assert output == resolve(output, STARTED + [DOWN])
    assert sandbox.processes(OPENVPN) == []

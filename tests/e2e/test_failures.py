"""Runs that end early: the wrong user, no OpenVPN program, a refused sign-in,
a lock file that is not ours, and error reports with and without the user's
consent."""
import pytest

from dialogue import (CODE_PROMPT, CONSENT, EMAIL_PROMPT, GENERIC_FAILURE, NEEDS_ROOT,
                      NO_OPENVPN, PASSWORD_PROMPT, TYPE_MENU)
from sandbox import DEMO, OPENVPN, TESTER, file_mode

TESTER_HOME = f"/home/{TESTER[0]}"


@pytest.mark.parametrize("command", [(), ("down",), ("forget",)])
def test_ordinary_user_is_refused(sandbox, world, command):
    data = sandbox.path(TESTER_HOME) / ".ostrevane"
    term = sandbox.spawn(*command, user=TESTER[0])
    term.answer(CONSENT, "NO")
    assert term.finish() == (666 % 256, [CONSENT, "NO", NEEDS_ROOT])

    # The data directory is the user's, made before the command was read.
    assert data.stat().st_uid == TESTER[1]
    for directory in ("", "credentials", "tmp", "configs", "run"):
        assert file_mode(data / directory) == 0o700, directory
    assert (data / "user_config.json").read_text() == '{"monitorAgreed":true}'
    assert list((data / "credentials").iterdir()) == []
    assert not sandbox.path("/root/.ostrevane").exists()
    assert world.requests() == []


def test_forget_by_ordinary_user_deletes_nothing(sandbox):
    data = sandbox.path(TESTER_HOME) / ".ostrevane"
    credentials = data / "credentials"
    credentials.mkdir(parents=True)
    (data / "user_config.json").write_text('{"monitorAgreed":true}')
    (credentials / "tokens.txt").write_text("access\nrenew\n")
    sandbox.run(["chown", "-R", f"{TESTER[1]}:{TESTER[1]}", f"{TESTER_HOME}/.ostrevane"])

    assert sandbox.vanectl("forget", user=TESTER[0]) == (666 % 256, [NEEDS_ROOT])
    assert (credentials / "tokens.txt").read_text() == "access\nrenew\n"


@pytest.mark.parametrize("command", [(), ("help",)])
def test_missing_openvpn_program(sandbox, world, command):
    sandbox.run(["rm", "/usr/sbin/openvpn"])
    # Even before the consent question, and before the data directory exists.
    assert sandbox.vanectl(*command) == (888 % 256, [NO_OPENVPN])
    assert not sandbox.path("/root/.ostrevane").exists()
    assert world.requests() == []


def messages(reports: list[dict]) -> list[str]:
    return [report["event"]["message"] for report in reports]


@pytest.mark.parametrize("consent, collector, reported", [
    ("", "up", ["Bad credentials"]),
    ("NO", "up", []),
    ("", "down", []),
])
def test_wrong_password(sandbox, data_dir, consent, collector, reported):
    sandbox.start_vpn_servers(DEMO.service_username, DEMO.service_password)
    if collector == "up":
        sandbox.start_collector()
    api = sandbox.api().start()
    term = sandbox.spawn()
    term.answer(CONSENT, consent)
    term.answer(EMAIL_PROMPT, DEMO.email)
    term.answer_secret(PASSWORD_PROMPT, "not the password")
    # Nothing ends the password line: the failure lines follow on it.
    assert term.finish() == (678 % 256, [
        CONSENT, consent, EMAIL_PROMPT + DEMO.email, PASSWORD_PROMPT + GENERIC_FAILURE[0],
        GENERIC_FAILURE[1]])
    assert api.request_lines() == ["POST /v1/auth/login"]
    assert messages(sandbox.reports()) == reported
    for report in sandbox.reports():
        assert report["event"]["release"] == "vanectl@1.1.0"
    assert not (data_dir / "credentials/tokens.txt").exists()


def test_rejected_code_signs_out(sandbox, world, data_dir):
    sandbox.plant_consent(reports=False)
    # Service credentials of an earlier sign-in, whose tokens are gone.
    sandbox.plant_sign_in()
    (data_dir / "credentials/tokens.txt").unlink()

    term = sandbox.spawn()
    term.answer(EMAIL_PROMPT, DEMO.email)
    term.answer_secret(PASSWORD_PROMPT, DEMO.password)
    term.answer(CODE_PROMPT, "000000")
    assert term.finish() == (678 % 256, [
        EMAIL_PROMPT + DEMO.email, PASSWORD_PROMPT, CODE_PROMPT + "000000"] + GENERIC_FAILURE)
    assert world.request_lines() == ["POST /v1/auth/login", "POST /v1/auth/activate"]
    assert list((data_dir / "credentials").iterdir()) == []


@pytest.mark.parametrize("planted", ["link", "open to others"])
def test_lock_file_that_is_not_ours_is_refused(sandbox, world, planted):
    """Neither followed nor taken: the run fails before it stops or starts
    anything, and nothing is created where a link points."""
    sandbox.plant_consent(reports=False)
    sandbox.plant_sign_in()
    run = sandbox.data_dir() / "run"
    run.mkdir(mode=0o700)
    lock = run / "vanectl.lock"
    if planted == "link":
        lock.symlink_to("/root/elsewhere")
    else:
        lock.touch(mode=0o644)
        lock.chmod(0o644)
    (run / "vanectl.pid").write_text("999999")
    assert sandbox.vanectl("down") == (678 % 256, GENERIC_FAILURE)
    term = sandbox.spawn("attack")
    term.answer(TYPE_MENU[-1], "")
    assert term.finish() == (678 % 256, TYPE_MENU + [""] + GENERIC_FAILURE)
    assert sandbox.processes(OPENVPN) == []
    assert not sandbox.path("/root/elsewhere").exists()

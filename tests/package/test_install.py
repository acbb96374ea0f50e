"""The package installed with dpkg into a throwaway copy of this machine:
the installed program runs, `man vanectl` renders, each shell completes the
command words from where the package put them, and a purge leaves nothing of
the package behind but the user's own data."""
import re
import stat
import subprocess
import sys

import pytest

from built import PACKAGE, UPSTREAM_VERSION
from throwaway import REPO, ThrowawaySystem

sys.path.insert(0, str(REPO / "tests/support"))
sys.path.insert(0, str(REPO / "tests/e2e"))

from dialogue import CONSENT  # noqa: E402
from shell_completion import InteractiveShell, fish_offered  # noqa: E402

DATA_DIR = "/root/.ostrevane"
ALTERNATE_API_CA = "/etc/vanectl/alternate-api-ca.pem"
# The service's CA for its alternate API addresses, as the service publishes it.
ALTERNATE_API_CA_FINGERPRINT = ("8E:FB:18:A5:DF:25:50:40:5D:D6:69:B7:80:D2:BA:8F:"
                                "A3:5F:20:96:06:C9:13:5B:49:FE:8D:83:D7:D5:82:6F")


def install(system: ThrowawaySystem):
    system.run(["dpkg", "-i", str(PACKAGE)])


def first_run(system: ThrowawaySystem) -> list[str]:
    """`vanectl version` on a first run, refusing error reports."""
    return system.run(["vanectl", "version"], input="NO\n").stdout.splitlines()


@pytest.fixture(scope="module")
def installed():
    with ThrowawaySystem() as system:
        install(system)
        yield system


def test_installed_program_asks_then_shows_the_version(installed):
    assert first_run(installed) == [CONSENT, UPSTREAM_VERSION]


def test_manual_page_renders_without_warnings(installed):
    shown = installed.run(["man", "--warnings", "vanectl"], env={"MANPAGER": "cat", "MANWIDTH": "80"})
    assert shown.stderr == ""
    assert shown.stdout.startswith("VANECTL(8)")
    assert re.findall(r"^[A-Z][A-Z ]+$", shown.stdout, re.M) == [
        "NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "FILES", "EXIT STATUS", "EXAMPLES",
        "SEE ALSO"]


def test_the_services_ca_is_a_configuration_file_of_roots_alone(installed):
    """The administrator may replace it, and an upgrade keeps what they put there."""
    conffiles = installed.run(["dpkg-query", "-W", "-f=${Conffiles}", "vanectl"]).stdout
    assert ALTERNATE_API_CA in conffiles.split()
    installed_ca = installed.path(ALTERNATE_API_CA)
    status = installed_ca.lstat()
    assert (stat.S_ISREG(status.st_mode), status.st_uid, stat.S_IMODE(status.st_mode)) \
        == (True, 0, 0o644)
    fingerprint = subprocess.run(["openssl", "x509", "-noout", "-fingerprint", "-sha256",
                                  "-in", installed_ca], check=True, capture_output=True, text=True)
    assert fingerprint.stdout.strip().split("=")[1] == ALTERNATE_API_CA_FINGERPRINT


# Each shell as it starts on a Debian system with its completion system on.
@pytest.mark.parametrize("shell, setup", [
    ("bash", [". /usr/share/bash-completion/bash_completion"]),
    ("zsh", ["autoload -U compinit", "compinit -u -D"]),
    ("fish", []),
])
def test_shells_complete_st_to_status(installed, shell, setup):
    if shell == "fish":
        assert fish_offered("vanectl st", setup, "/root", installed.prefix,
                            start_up_files=True) == [("status", "show status")]
    else:
        with InteractiveShell(shell, setup, "/root", installed.prefix) as interactive:
            assert interactive.completed("vanectl st") == "vanectl status"


def test_purge_leaves_nothing_but_the_users_data():
    with ThrowawaySystem() as system:
        install(system)
        first_run(system)
        files = [path for path in system.run(["dpkg", "-L", "vanectl"]).stdout.splitlines()
                 if path != "/."]
        consent = system.path(f"{DATA_DIR}/user_config.json").read_text()

        system.run(["dpkg", "--purge", "vanectl"])

        assert system.run(["dpkg-query", "-W", "vanectl"], check=False).returncode != 0
        # What stays of the listing are directories that other packages own too.
        left = [path for path in files if system.exists(path)]
        assert [path for path in left
                if system.run(["dpkg-query", "-S", path], check=False).returncode != 0] == []
        assert [path for path in system.written() if "vanectl" in path] == []
        assert system.path(f"{DATA_DIR}/user_config.json").read_text() == consent

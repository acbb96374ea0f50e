"""A machine booted by the host's systemd inside a sandbox: the package's
unit runs under the real service manager, not a stand-in.

systemd is PID 1 of mount, pid, UTS, IPC and cgroup namespaces of its own,
in the sandbox's network namespace, so the test service and the OpenVPN
servers are where vanectl looks for them. Its root (machine_init.py) holds
the host's /usr read-only and, of /etc, only what the sandbox gives vanectl
(names, trust store, users, the alternate CA, /etc/openvpn) plus the units
below: every target of the host, with none of the services the host's
targets pull in (no .wants directories), journald alone, and no generators.
So it starts nothing but its journal and what a test asks for, and never
sees the host's /etc/systemd, /run, /tmp or services. Its cgroup2 hierarchy
is a cgroup made for it, removed afterwards. The capabilities to set the
clock and load kernel modules are gone from its bounding set.

The package's program is installed at /usr/sbin/vanectl of the sandbox (an
overlay), and its unit template in the machine's unit directory, as the
package installs them.
"""
from __future__ import annotations

import contextlib
import json
import os
import re
import shutil
import signal
import subprocess
import uuid
from pathlib import Path

from sandbox import HERE, PYTHON, REPO, SANITIZED, Sandbox, SandboxError, start_namespace_init, wait_until

# Where the package puts the program and the unit.
INSTALLED_BINARY = "/usr/sbin/vanectl"
UNIT_DIRECTORY = "/usr/lib/systemd/system"
UNIT_TEMPLATE_NAME = "vanectl@.service"
HOST_UNITS = Path(UNIT_DIRECTORY)
JOURNAL_UNITS = {
    "systemd-journald.service": "sysinit.target.wants",
    "systemd-journald.socket": "sockets.target.wants",
    "systemd-journald-dev-log.socket": "sockets.target.wants",
}
# What the sandbox gives vanectl in /etc, shown in the machine's /etc too.
SANDBOX_ETC_FILES = ["hosts", "resolv.conf", "nsswitch.conf", "passwd", "group"]
SANDBOX_ETC_DIRECTORIES = ["ssl/certs", "openvpn", "vanectl"]
ENVIRONMENT = {"container": "vanectl-test"}
# A network that comes online late: network-online.target waits for this file
# to appear, as it waits for systemd-networkd-wait-online on a real machine.
ONLINE_MARK = "/run/network-is-online"
WAIT_ONLINE_UNIT = "network-wait-online.service"


def unit_template(binary: Path) -> Path:
    """The unit template that comes with the program: for the binary of an
    unpacked package (<tree>/usr/sbin/vanectl), the one the package
    installs; for a build, the checkout's."""
    tree = binary.parent.parent.parent
    for directory in ("lib/systemd/system", "usr/lib/systemd/system"):
        if (packaged := tree / directory / UNIT_TEMPLATE_NAME).is_file():
            return packaged
    return REPO / "debian" / UNIT_TEMPLATE_NAME


def host_cgroup2() -> Path:
    """The directory of this process's cgroup in the host's cgroup2
    hierarchy (mounted at /sys/fs/cgroup, or at /sys/fs/cgroup/unified on a
    hybrid host)."""
    with open("/proc/self/mountinfo") as f:
        mount_point = next(line.split()[4] for line in f if " - cgroup2 " in line)
    own = re.search(r"^0::(.*)$", Path("/proc/self/cgroup").read_text(), re.M).group(1)
    return Path(mount_point) / own.lstrip("/")


class SystemdMachine:
    def __init__(self, sandbox: Sandbox):
        self.sandbox = sandbox
        self.directory = sandbox.state / "machine"
        self.root = self.directory / "root"
        self.pid = 0
        self._plan: dict = {}
        self._starter: subprocess.Popen | None = None
        self._cgroup = host_cgroup2() / f"vanectl-{sandbox.state.name}"

    # ----- life cycle -------------------------------------------------------

    def __enter__(self) -> "SystemdMachine":
        try:
            self._plan = self._prepare()
            self._boot()
            self.wait_for_boot()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Ends every process of the machine, as pulling its plug would."""
        if self.pid:
            with contextlib.suppress(ProcessLookupError):
                os.kill(self.pid, signal.SIGKILL)
        if self._starter is not None:
            self._starter.wait()
            self._starter = None
        self.pid = 0
        if self._cgroup.exists():
            wait_until(self._remove_cgroup, 10, "the machine's processes to end")

    def _remove_cgroup(self) -> bool:
        """Removes the machine's cgroups, innermost first, once they are empty."""
        try:
            for directory, _, _ in sorted(os.walk(self._cgroup), key=lambda d: -len(d[0])):
                os.rmdir(directory)
        except OSError:
            return False
        return True

    def _prepare(self) -> dict:
        """The machine's root and units, and the program where the package
        puts it; the plan machine_init.py mounts."""
        for name in ("usr", "etc/systemd/system", "root", "var/lib", "var/log", "var/tmp",
                     "run", "tmp", "proc", "sys", "dev"):
            (self.root / name).mkdir(parents=True)
        (self.root / "var/run").symlink_to("../run")
        shutil.copy(self.sandbox.binary, self.sandbox.path(INSTALLED_BINARY))
        # Sandbox paths shown at the same place in the machine.
        shown = ["/root", *self._etc()]
        if SANITIZED:
            shown.append(str(self.sandbox.sanitizer_reports_dir()))
            (self.root / shown[-1].lstrip("/")).mkdir(parents=True)
        return {"root": str(self.root), "read_only": self._system_directories(),
                "binds": [[path, path] for path in shown], "init": ["/lib/systemd/systemd"],
                "environment": ENVIRONMENT}

    def _system_directories(self) -> list[list[str]]:
        """The host's programs and libraries, with the machine's units in
        place of the host's: (host path, machine path) pairs to bind
        read-only."""
        read_only = [["/usr", "/usr"]]
        for name in ("bin", "sbin", "lib", "lib32", "lib64", "libx32"):
            host = Path("/") / name
            if host.is_symlink():  # merged /usr
                (self.root / name).symlink_to(os.readlink(host))
            elif host.is_dir():
                (self.root / name).mkdir()
                read_only.append([str(host), f"/{name}"])
        generators = self.directory / "generators"
        generators.mkdir()
        return read_only + [[str(self._units()), UNIT_DIRECTORY],
                            [str(generators), "/usr/lib/systemd/system-generators"]]

    def _units(self) -> Path:
        """The machine's unit directory: the host's targets, journald and
        the package's template."""
        units = self.directory / "units"
        units.mkdir()
        for target in HOST_UNITS.glob("*.target"):
            shutil.copy(target, units)
        for unit, wanted_by in JOURNAL_UNITS.items():
            shutil.copy(HOST_UNITS / unit, units)
            (units / wanted_by).mkdir(exist_ok=True)
            (units / wanted_by / unit).symlink_to(f"{UNIT_DIRECTORY}/{unit}")
        shutil.copy(unit_template(self.sandbox.binary), units)
        return units

    def _etc(self) -> list[str]:
        """The machine's /etc: its own identity and settings; and the paths
        of what the sandbox gives vanectl there, to bind in."""
        etc = self.root / "etc"
        (etc / "machine-id").write_text(uuid.uuid4().hex + "\n")
        (etc / "hostname").write_text("vanectl-test\n")
        (etc / "os-release").write_text(Path("/usr/lib/os-release").read_text())
        shutil.copy("/etc/ld.so.cache", etc / "ld.so.cache")
        (etc / "systemd/system/default.target").symlink_to(f"{UNIT_DIRECTORY}/multi-user.target")
        self._write_sanitizer_settings(etc / "systemd/system")
        shown = []
        for name in SANDBOX_ETC_FILES:
            (etc / name).touch()
            shown.append(f"/etc/{name}")
        for name in SANDBOX_ETC_DIRECTORIES:
            (etc / name).mkdir(parents=True)
            shown.append(f"/etc/{name}")
        return shown

    def _write_sanitizer_settings(self, system: Path):
        if not SANITIZED:
            return
        dropins = system / f"{UNIT_TEMPLATE_NAME}.d"
        dropins.mkdir()
        env = self.sandbox.env()
        (dropins / "sanitizers.conf").write_text(
            "[Service]\n" + "".join(f'Environment="{name}={env[name]}"\n'
                                    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS")))

    def reboot(self, wait: bool = True):
        """Pulls the plug and boots again: what the machine keeps on its disk
        (/etc, /var, /root) stays, its /run and /tmp start empty. Without
        wait, returns once systemd answers, the boot under way."""
        self.close()
        self._boot()
        if wait:
            self.wait_for_boot()

    def hold_network_online(self):
        """From the next boot on, network-online.target is reached only once
        bring_network_online() has been called in that boot."""
        system = self.root / "etc/systemd/system"
        (system / WAIT_ONLINE_UNIT).write_text(
            "[Unit]\nDescription=Wait for the network to be online\nDefaultDependencies=no\n"
            "Before=network-online.target\n[Service]\nType=oneshot\n"
            f"ExecStart=/bin/sh -c 'until [ -e {ONLINE_MARK} ]; do sleep 0.1; done'\n")
        wants = system / "network-online.target.wants"
        wants.mkdir()
        (wants / WAIT_ONLINE_UNIT).symlink_to(f"/etc/systemd/system/{WAIT_ONLINE_UNIT}")

    def bring_network_online(self):
        self.path(ONLINE_MARK).touch()

    def _boot(self):
        self._cgroup.mkdir()
        argv = self.sandbox.command(
            ["unshare", "--mount", "--pid", "--uts", "--ipc", "--cgroup", "--fork",
             "--propagation", "private", "--kill-child",
             "setpriv", "--bounding-set", "-sys_time,-sys_module", "--",
             PYTHON, HERE / "machine_init.py", json.dumps(self._plan)])
        self._starter, self.pid = start_namespace_init(
            argv, self.sandbox.state / "logs/systemd.log", self._cgroup)
        # systemctl finds no manager until it listens.
        wait_until(lambda: self.path("/run/systemd/private").exists(), 20, "systemd to listen")

    def wait_for_boot(self):
        """Until every job of the boot is done."""
        booted = self.run(["systemctl", "is-system-running", "--wait"], check=False, timeout=30)
        if booted.stdout.strip() not in ("running", "degraded"):
            raise SandboxError(f"the machine did not boot ({booted.stdout.strip()} {booted.stderr.strip()}): "
                               + self.journal())

    # ----- getting in -------------------------------------------------------

    def path(self, inside: str) -> Path:
        """The host's view of a path inside the machine."""
        return Path(f"/proc/{self.pid}/root") / inside.lstrip("/")

    def command(self, argv: list) -> list[str]:
        return (["nsenter", "-t", str(self.pid), "-m", "-u", "-i", "-n", "-p", "-C", "-r", "--wd=/",
                 "--"] + [str(a) for a in argv])

    def run(self, argv: list, check: bool = True, **kwargs) -> subprocess.CompletedProcess:
        """A command inside the machine, as root at its console would run it."""
        kwargs.setdefault("capture_output", True)
        kwargs.setdefault("text", True)
        kwargs.setdefault("timeout", 60)
        env = {**self.sandbox.env(), "PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}
        return subprocess.run(self.command(argv), env=env, check=check, **kwargs)

    def show(self, unit: str, *properties: str) -> dict[str, str]:
        """Properties of a unit as systemd holds them."""
        shown = self.run(["systemctl", "show", unit, "--property=" + ",".join(properties)]).stdout
        return dict(line.split("=", 1) for line in shown.splitlines())

    def jobs(self) -> dict[str, tuple[str, str]]:
        """The jobs systemd has queued, by unit: their type and state."""
        listed = self.run(["systemctl", "list-jobs", "--no-legend", "--plain"]).stdout
        return {unit: (kind, state) for _, unit, kind, state in
                (line.split() for line in listed.splitlines())}

    def journal(self) -> str:
        """Everything logged since the boot."""
        self.run(["journalctl", "--sync"], check=False)
        return self.run(["journalctl", "--no-pager"], check=False).stdout

    def output(self, unit: str) -> list[str]:
        """What the unit's processes wrote since the boot, standard output and
        error as they came, one line each."""
        self.run(["journalctl", "--sync"])
        return self.run(["journalctl", "--no-pager", "--output=cat", f"_SYSTEMD_UNIT={unit}"]
                        ).stdout.splitlines()

    def cmdline(self, pid: int) -> list[str]:
        """The command line of a process of the machine, by its pid there."""
        return self.path(f"/proc/{pid}/cmdline").read_bytes().decode().split("\0")[:-1]

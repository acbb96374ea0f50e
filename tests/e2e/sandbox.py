"""A throwaway Linux machine for one end-to-end run of the release binary.

Each Sandbox is one holder process (holder.py) in its own mount, network and
pid namespaces. Inside it the host is read-only except for the sandbox's
state directory, and the names, trust store, home directories and system
directories that vanectl touches are test files:

    /etc/hosts            api.ostrevane.com, errors.ostrevane.com,
                          pool.ntp.org and the discovered API host on
                          loopback addresses; 198.51.100.53 with the
                          published reverse name
    /etc/resolv.conf      a resolver nobody answers, so unknown names fail
    /etc/ssl/certs        the test CA alone
    /etc/passwd, /home    root plus one ordinary user, "tester"
    /root, /etc/openvpn   empty directories of the state directory
    /usr/sbin, /var/lib,  overlays: host content, writes kept aside
    /var/log
    /tmp, /run            fresh tmpfs

Killing the holder ends every process of the sandbox. The host reaches the
sandbox's files through /proc/<holder>/root and its network through sockets
made in the sandbox's network namespace.
"""
from __future__ import annotations

import contextlib
import ctypes
import io
import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import zipfile
from collections.abc import Sequence
from dataclasses import dataclass
from pathlib import Path

import pexpect

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
# The suite's one setting: which vanectl to run (the release build by default).
BINARY = Path(os.environ.get("VANECTL_E2E_BINARY", REPO / "build/release/src/vanectl")).resolve()
# Set when BINARY is built with AddressSanitizer and UndefinedBehaviorSanitizer:
# their reports then go to files of the sandbox, and any report fails the
# scenario.
SANITIZED = os.environ.get("VANECTL_E2E_SANITIZED") == "1"
PYTHON = "/usr/bin/python3"
SANDBOX_BASE = REPO / "build/e2e-sandboxes"

API_HOST = "api.ostrevane.com"
COLLECTOR_HOST = "errors.ostrevane.com"
PROBE_HOST = "pool.ntp.org"
LOOKUP_ADDRESS = "198.51.100.53"
# The published reverse name and the base URL it decodes to (8,2 → r; 0 → a;
# 3 → o; region us-east → io).
REVERSE_NAME = "h8203.us-east.edge.example"
DISCOVERED_HOST = "api.rao.io"
DISCOVERED_URL = f"https://{DISCOVERED_HOST}"

ADDRESSES = {
    API_HOST: "127.0.0.2",
    DISCOVERED_HOST: "127.0.0.3",
    COLLECTOR_HOST: "127.0.0.4",
    PROBE_HOST: "127.0.0.5",
}
VPN_ADDRESS, VPN_PORT = "127.0.0.1", 1194
# Tunnel subnets of the two OpenVPN servers; each server holds the .1.
VPN_SERVERS = {"udp": ("udp", "198.18.0"), "tcp": ("tcp-server", "198.18.1")}
# The DNS server the VPN servers may push: an address no device holds, which
# packets coming out of the servers' tunnels are routed to (start_tunnel_dns),
# and the one name it answers.
TUNNEL_DNS = "10.53.0.53"
TUNNEL_NAME = "intranet.ostrevane.test"
TUNNEL_NAME_ADDRESS = "10.53.1.7"

TESTER = ("tester", 1000)

OPENVPN = "/usr/sbin/openvpn"
DATA_DIR = "/root/.ostrevane"
STATUS_FILE = "/var/lib/ostrevane.status"
LOG_FILE = "/var/log/ostrevane-vpn.log"
HOOK_CALLS = "/var/log/update-resolv-conf.calls"
ALTERNATE_CA_NAME = "alternate-api-ca.pem"
ALTERNATE_CA = f"/etc/vanectl/{ALTERNATE_CA_NAME}"
# What a resolv.conf names when no tunnel does: a resolver nobody runs, so a
# name it is asked fails at once.
LOCAL_RESOLVER = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"

_CLONE_NEWNET = 0x40000000
_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


class SandboxError(RuntimeError):
    pass


def wait_until(condition, timeout, what):
    """Polls until condition() is true; readiness of servers, never a test verdict."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise SandboxError(f"timed out waiting for {what}")
        time.sleep(0.05)


@dataclass(frozen=True)
class ThrowawayCA:
    """Throwaway CA with certificates for the HTTPS services and the VPN server,
    the system's roots in a sandbox; and beside it the service's alternate CA,
    which alone vouches for discovered API addresses, with a certificate for
    the discovered host."""

    directory: Path

    @classmethod
    def create(cls, directory: Path) -> "ThrowawayCA":
        directory.mkdir(parents=True, exist_ok=True)
        # The public CA certifies the discovered host too: a network that
        # names an address can well hold a public certificate for it.
        subprocess.run([str(REPO / "tests/support/make-test-ca"), str(directory),
                        API_HOST, DISCOVERED_HOST, COLLECTOR_HOST], check=True)
        subprocess.run([str(REPO / "tests/support/make-test-ca"), str(directory / "alternate"),
                        DISCOVERED_HOST], check=True)
        # OpenVPN's remote-cert-tls wants a key usage extension, which the
        # HTTPS certificate does not carry; the VPN server gets its own.
        ext = directory / "vpn.ext"
        ext.write_text("keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"
                       "basicConstraints=CA:FALSE\n")
        quiet = {"check": True, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        subprocess.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-nodes", "-keyout", directory / "vpn.key", "-out", directory / "vpn.csr",
                        "-subj", "/CN=vpn.ostrevane.test"], **quiet)
        subprocess.run(["openssl", "x509", "-req", "-in", directory / "vpn.csr",
                        "-CA", directory / "ca.crt", "-CAkey", directory / "ca.key",
                        "-set_serial", "2", "-days", "2", "-out", directory / "vpn.crt",
                        "-extfile", ext], **quiet)
        return cls(directory)

    @property
    def cert(self) -> Path:
        return self.directory / "ca.crt"

    @property
    def alternate(self) -> Path:
        """The alternate CA's directory: ca.crt, server.crt, server.key."""
        return self.directory / "alternate"

    @property
    def subject_hash(self) -> str:
        return subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", self.cert],
                              check=True, capture_output=True, text=True).stdout.strip()


@contextlib.contextmanager
def throwaway_ca():
    """A ThrowawayCA in the sandboxes' base directory, removed afterwards
    (outside /tmp: every sandbox has a /tmp of its own)."""
    SANDBOX_BASE.mkdir(parents=True, exist_ok=True)
    directory = Path(tempfile.mkdtemp(prefix="ca-", dir=SANDBOX_BASE))
    try:
        yield ThrowawayCA.create(directory)
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def client_config(ca: ThrowawayCA, proto: str, port: int = VPN_PORT) -> str:
    """An OpenVPN client configuration as the service ships it."""
    remote_proto = {"udp": "udp", "tcp": "tcp-client"}[proto]
    return (f"client\ndev tun\nproto {remote_proto}\nremote {VPN_ADDRESS} {port}\n"
            "nobind\nauth-user-pass\nremote-cert-tls server\nverb 3\n"
            f"<ca>\n{ca.cert.read_text()}</ca>\n")


@dataclass(frozen=True)
class Account:
    """The account the test service knows, and the answers it gives."""

    email: str = "demo@example.com"
    password: str = "demo-password"
    otp: str = "123456"
    access_token: str = "demo-access-token"
    renew_token: str = "demo-renew-token"
    service_username: str = "svc-demo"
    service_password: str = "svc-secret"
    ip: str = "203.0.113.7"
    country_code: str = "FD"


DEMO = Account()
# Locations of the test service (tests/service/api_service.py) by list type,
# with their archive ids; the MultiHop one downloads its transit cluster.
GENERIC = ["de-fra", "nl-ams", "us-nyc", "jp-tyo"]
TRANSIT = "ch-zrh-de"
ARCHIVE_IDS = GENERIC + ["ch-de", TRANSIT]
# Every request vanectl makes, for a service that answers all of them alike.
API_REQUESTS = (["POST /v1/auth/login", "POST /v1/auth/activate", "POST /v1/auth/renew",
                 "GET /v1/account/users/me", "GET /v1/server/clusters/generic",
                 "GET /v1/server/clusters/double", "GET /v1/server/suggest",
                 "GET /v1/server/user"]
                + [f"GET /v1/server/configurations/{ident}" for ident in ARCHIVE_IDS])


def answering_all(status: int) -> dict:
    """A script that answers every request of vanectl with this status."""
    return {key: {"status": status} for key in API_REQUESTS}


def config_archive(ca: ThrowawayCA, ident: str, port: int = VPN_PORT) -> bytes:
    """A location's archive as the service ships it: TCP first, then UDP; the
    server on another port when a test puts something in between."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for proto in ("tcp", "udp"):
            archive.writestr(f"{ident}-{proto}.ovpn", client_config(ca, proto, port))
    return buffer.getvalue()


ANSI_CLEAR = re.compile(r"(\x1b\[H)?\x1b\[2J(\x1b\[3J)?")
ANSI_OTHER = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][0-9A-Za-z]")


def transcript_lines(raw: str) -> list[str]:
    """What a terminal showed, as lines; a cleared screen reads "[clear]"."""
    text = ANSI_OTHER.sub("", ANSI_CLEAR.sub("[clear]", raw)).replace("\r\n", "\n")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


class Terminal:
    """One vanectl run on a pseudo-terminal of its own; its standard error
    goes to a file of its own, so that the transcript is the dialogue."""

    def __init__(self, argv: list[str], env: dict, rows: int, cols: int, errors: Path | None):
        self.errors = errors
        self.child = pexpect.spawn(argv[0], argv[1:], env=env, dimensions=(rows, cols),
                                   encoding="utf-8", codec_errors="replace", timeout=30,
                                   echo=True)
        self.raw = ""
        self.child.logfile_read = self

    # pexpect writes what it reads here.
    def write(self, text):
        self.raw += text

    def flush(self):
        pass

    def expect(self, text: str, timeout: float = 30):
        self.child.expect_exact(text, timeout=timeout)

    def answer(self, prompt: str, text: str, timeout: float = 30):
        """Waits for the prompt, then types one line."""
        self.expect(prompt, timeout)
        self.child.sendline(text)

    def answer_secret(self, prompt: str, text: str, timeout: float = 30):
        """Like answer, once the program has turned echo off."""
        self.expect(prompt, timeout)
        self.child.waitnoecho(timeout)
        self.child.sendline(text)

    def finish(self, timeout: float = 60) -> tuple[int, list[str]]:
        """Waits for the end of the run: its exit status and the lines shown."""
        self.child.expect(pexpect.EOF, timeout=timeout)
        self.child.close()
        if self.child.exitstatus is None:
            raise SandboxError(f"vanectl ended by signal {self.child.signalstatus}")
        return self.child.exitstatus, transcript_lines(self.raw)

    def error_lines(self) -> list[str]:
        """What the run wrote on standard error, as lines."""
        return self.errors.read_text().splitlines() if self.errors and self.errors.exists() else []


def start_namespace_init(argv: list[str], log: Path, cgroup: Path | None = None
                         ) -> tuple[subprocess.Popen, int]:
    """Starts argv, a command that ends by running a program as PID 1 of a new
    pid namespace (its last two words: the program, holder.py say, and its
    plan), which writes "ready" on descriptor 3 once it can be entered. The command dies with the calling process; with
    cgroup, it starts in that cgroup (its directory in the host's cgroup2
    hierarchy). Returns the command's process and that PID 1's host pid."""
    read_end, write_end = os.pipe()

    def in_child():
        # The sandbox dies with the test process, whatever ends it.
        _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
        os.dup2(write_end, 3)
        if cgroup is not None:
            (cgroup / "cgroup.procs").write_text(f"{os.getpid()}\n")

    with log.open("w") as output:
        starter = subprocess.Popen(argv, preexec_fn=in_child, close_fds=False,
                                   stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)
    os.close(write_end)
    with os.fdopen(read_end) as ready:
        answer = ready.readline().strip()
    if answer != "ready":
        starter.kill()
        starter.wait()
        raise SandboxError(f"{Path(argv[-2]).name}: {answer or 'ended without a word'}; "
                           + log.read_text())
    # Down the line of first children (nsenter's, unshare's) to the one that
    # is PID 1 of its namespace.
    pid = starter.pid
    while _namespace_pids(pid)[-1] != 1:
        pid = int(Path(f"/proc/{pid}/task/{pid}/children").read_text().split()[0])
    return starter, pid


def _namespace_pids(pid: int) -> list[int]:
    """The process's pid in each pid namespace it belongs to, outermost first."""
    status = Path(f"/proc/{pid}/status").read_text()
    return [int(n) for n in re.search(r"^NSpid:\s*(.*)$", status, re.M).group(1).split()]


def start_holder(plan: dict, log: Path) -> tuple[subprocess.Popen, int]:
    """Starts holder.py on a mount plan as PID 1 of new mount, network and pid
    namespaces, which die with the calling process. Returns the unshare
    process and the holder's pid once it is ready; killing the holder ends
    everything inside."""
    return start_namespace_init(
        ["unshare", "--mount", "--net", "--pid", "--fork", "--mount-proc",
         "--propagation", "private", "--kill-child",
         PYTHON, str(HERE / "holder.py"), json.dumps(plan)], log)


class Sandbox:
    def __init__(self, ca: ThrowawayCA, binary: Path = BINARY, base: Path = SANDBOX_BASE,
                 machine=None):
        """machine: how the sandbox resolves names, when not as plainly as by
        default (see resolver_machines.py)."""
        self.ca = ca
        self.binary = binary
        self.machine = machine
        self._runs = 0
        base.mkdir(parents=True, exist_ok=True)
        self.state = Path(tempfile.mkdtemp(prefix="sandbox-", dir=base))
        self.state.chmod(0o755)  # the ordinary user runs vanectl through state/bin
        self.holder_pid = 0
        self._unshare: subprocess.Popen | None = None
        self._services: dict[str, subprocess.Popen] = {}

    # ----- life cycle -------------------------------------------------------

    def __enter__(self) -> "Sandbox":
        try:
            self._prepare()
            self._start_holder()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.holder_pid:
            with contextlib.suppress(ProcessLookupError):
                os.kill(self.holder_pid, signal.SIGKILL)
        if self._unshare is not None:
            self._unshare.kill()
            self._unshare.wait()
        for process in self._services.values():
            process.wait()
        shutil.rmtree(self.state, ignore_errors=True)

    def _prepare(self):
        s = self.state
        for name in ("root", "etc-openvpn", "bin", "libexec", "certs", "etc", "logs",
                     "home/" + TESTER[0]):
            (s / name).mkdir(parents=True)
        (s / "root").chmod(0o700)
        os.chown(s / "home" / TESTER[0], TESTER[1], TESTER[1])

        hosts = "127.0.0.1 localhost\n" + "".join(
            f"{address} {name}\n" for name, address in ADDRESSES.items())
        hosts += f"{LOOKUP_ADDRESS} {REVERSE_NAME}\n"
        etc = {
            "hosts": hosts,
            "resolv.conf": LOCAL_RESOLVER,
            "nsswitch.conf": "passwd: files\ngroup: files\nshadow: files\nhosts: files dns\n",
            # Only these users exist inside, whatever the host has.
            "passwd": "root:x:0:0:root:/root:/bin/sh\n"
            "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
            f"{TESTER[0]}:x:{TESTER[1]}:{TESTER[1]}::/home/{TESTER[0]}:/bin/sh\n",
            "group": f"root:x:0:\nnogroup:x:65534:\n{TESTER[0]}:x:{TESTER[1]}:\n",
        }
        for name, text in etc.items():
            (s / "etc" / name).write_text(text)

        shutil.copy(self.ca.cert, s / "certs/ca-certificates.crt")
        shutil.copy(self.ca.cert, s / f"certs/{self.ca.subject_hash}.0")
        (s / "libexec/openvpn").touch()
        (s / "bin/vanectl").symlink_to(self.binary)

        self._plan = {
            "state": str(s),
            # The checkout and the binary stay visible even where they lie
            # under one of the fresh tmpfs mounts (a clone in /tmp, say).
            "keep": sorted({str(REPO), str(Path(self.binary).resolve().parent)}),
            "tmpfs": {"/run": "0755", "/tmp": "1777"},
            # The OpenVPN servers keep the real program when a test removes it.
            "early_binds": [["/usr/sbin/openvpn", str(s / "libexec/openvpn")]],
            "overlays": {},
            "binds": [[str(s / "etc" / name), f"/etc/{name}"] for name in etc]
            + [[str(s / "certs"), "/etc/ssl/certs"],
               [str(s / "etc-openvpn"), "/etc/openvpn"],
               [str(s / "root"), "/root"],
               [str(s / "home"), "/home"]],
        }
        for target in ("/usr/sbin", "/var/lib", "/var/log"):
            self.overlay(target)
        # The service's CA for discovered addresses, where the package puts it.
        installed = self.overlay("/etc") / "vanectl"
        installed.mkdir(mode=0o755)
        shutil.copy(self.ca.alternate / "ca.crt", installed / ALTERNATE_CA_NAME)
        (installed / ALTERNATE_CA_NAME).chmod(0o644)

        if self.machine is not None:
            self.machine.prepare(self)

    def overlay(self, target: str) -> Path:
        """An overlay over `target` in the holder's plan, made once however
        often asked for; its upper directory, where files put before the
        holder starts show through."""
        overlays = self._plan["overlays"]
        if target not in overlays:
            layer = self.state / "overlay" / target.strip("/").replace("/", "-")
            (layer / "upper").mkdir(parents=True)
            (layer / "work").mkdir()
            overlays[target] = [str(layer / "upper"), str(layer / "work")]
        return Path(overlays[target][0])

    def _start_holder(self):
        self._unshare, self.holder_pid = start_holder(self._plan, self.state / "logs/holder.log")
        if self.machine is not None:
            self.machine.start(self)

    # ----- getting in -------------------------------------------------------

    def path(self, inside: str) -> Path:
        """The host's view of a path inside the sandbox."""
        return Path(f"/proc/{self.holder_pid}/root") / inside.lstrip("/")

    def env(self, user: str | None = None) -> dict:
        home = f"/home/{user}" if user else "/root"
        path = f"{self.state}/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
        env = {"PATH": path, "HOME": home, "TERM": "xterm", "LANG": "C.UTF-8"}
        if SANITIZED:
            reports = self.sanitizer_reports_dir()
            env["ASAN_OPTIONS"] = f"log_path={reports}/asan:detect_leaks=1"
            env["UBSAN_OPTIONS"] = f"log_path={reports}/ubsan:print_stacktrace=1:halt_on_error=1"
        return env

    def sanitizer_reports_dir(self) -> Path:
        """Where a sanitized vanectl writes its reports; anyone may write there."""
        reports = self.state / "sanitizer"
        reports.mkdir(exist_ok=True)
        reports.chmod(0o1777)
        return reports

    def sanitizer_reports(self) -> dict[str, str]:
        return {p.name: p.read_text(errors="replace") for p in sorted(self.sanitizer_reports_dir().iterdir())}

    def command(self, argv: list[str], user: str | None = None) -> list[str]:
        """argv as run inside the sandbox, as root or as the ordinary user."""
        prefix = ["nsenter", "-t", str(self.holder_pid), "-m", "-n", "-p", "--wd=/"]
        if user:
            uid = {TESTER[0]: TESTER[1]}[user]
            prefix += ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"]
        return prefix + ["--"] + [str(a) for a in argv]

    def run(self, argv: list[str], user: str | None = None, check: bool = True,
            **kwargs) -> subprocess.CompletedProcess:
        kwargs.setdefault("capture_output", True)
        kwargs.setdefault("text", True)
        kwargs.setdefault("timeout", 60)
        return subprocess.run(self.command(argv, user), env=self.env(user), check=check, **kwargs)

    def _launched(self, args, user: str | None = None, errors: Path | None = None,
                  wrapper: Sequence[str] = ()) -> list[str]:
        """vanectl in the foreground of the terminal it is given, run by the
        wrapper command when there is one; found on PATH, so that its
        messages name it "vanectl"."""
        redirect = [f"--stderr={errors}"] if errors else []
        return ([PYTHON, str(HERE / "launcher.py"), *redirect]
                + self.command([*wrapper, "vanectl", *args], user))

    def spawn(self, *args: str, user: str | None = None, rows: int = 24, cols: int = 100,
              wrapper: Sequence[str] = (), env: dict | None = None,
              errors_on_terminal: bool = False) -> Terminal:
        """vanectl with these arguments on a terminal of its own. wrapper: a
        command that runs vanectl (strace, say); env: the environment, when
        not the sandbox's own; errors_on_terminal: standard error shows on the
        terminal too, as a user sees it, rather than in a file of its own."""
        self._runs += 1
        errors = None if errors_on_terminal else self.state / "logs" / f"vanectl-{self._runs}.stderr"
        return Terminal(self._launched(args, user, errors, wrapper),
                        self.env(user) if env is None else env, rows, cols, errors)

    def vanectl(self, *args: str, user: str | None = None, timeout: float = 60
                ) -> tuple[int, list[str]]:
        """A run that asks nothing: its exit status and the lines shown."""
        return self.spawn(*args, user=user).finish(timeout)

    def interactive(self, *args: str) -> int:
        """vanectl on the caller's own terminal (the demo)."""
        return subprocess.run(self._launched(args), env=self.env()).returncode

    @contextlib.contextmanager
    def network(self):
        """Sockets made inside this block belong to the sandbox's network."""
        own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        theirs = os.open(f"/proc/{self.holder_pid}/ns/net", os.O_RDONLY)
        try:
            if _libc.setns(theirs, _CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns")
            try:
                yield
            finally:
                if _libc.setns(own, _CLONE_NEWNET) != 0:
                    raise OSError(ctypes.get_errno(), "setns back")
        finally:
            os.close(own)
            os.close(theirs)

    def processes(self, *argv: str) -> list[int]:
        """Sandbox pids of the live processes whose command line begins with
        argv: a program path, say, or an interpreter and its script."""
        wanted = [arg.encode() for arg in argv]
        found = []
        proc = self.path("/proc")
        for entry in proc.iterdir():
            if not entry.name.isdigit():
                continue
            with contextlib.suppress(OSError):
                stat = (entry / "stat").read_text()
                if stat[stat.rindex(")") + 2] == "Z":
                    continue
                if (entry / "cmdline").read_bytes().split(b"\0")[:len(wanted)] == wanted:
                    found.append(int(entry.name))
        return sorted(found)

    def cmdline(self, pid: int) -> list[str]:
        raw = (self.path("/proc") / str(pid) / "cmdline").read_bytes()
        return raw.decode().split("\0")[:-1]

    # ----- services ---------------------------------------------------------

    def start_service(self, name: str, argv: list[str], ready) -> subprocess.Popen:
        """A long-running program inside the sandbox, logging to logs/<name>.log."""
        with (self.state / "logs" / f"{name}.log").open("w") as log:
            process = subprocess.Popen(self.command(argv), env=self.env(),
                                       stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=subprocess.STDOUT)
        self._services[name] = process

        def up():
            if process.poll() is not None:
                raise SandboxError(f"{name} ended: " + self.log(name))
            return ready()

        wait_until(up, 20, name)
        return process

    def stop_service(self, name: str):
        process = self._services.pop(name)
        # nsenter does not pass signals on: end the program it runs inside.
        children = Path(f"/proc/{process.pid}/task/{process.pid}/children").read_text().split()
        for pid in children:
            with contextlib.suppress(ProcessLookupError):
                os.kill(int(pid), signal.SIGTERM)
        process.wait()

    def log(self, name: str) -> str:
        return (self.state / "logs" / f"{name}.log").read_text(errors="replace")

    def start_ntp(self):
        """chronyd answering as a synchronised server on the probe address,
        never touching the clock (-x, and no CAP_SYS_TIME to do it with)."""
        directory = self.state / "ntp"
        directory.mkdir()
        conf = directory / "chrony.conf"
        conf.write_text(f"local stratum 10\nallow all\nbindaddress {ADDRESSES[PROBE_HOST]}\n"
                        f"port 123\ncmdport 0\nbindcmdaddress /\npidfile {directory}/chronyd.pid\n"
                        f"driftfile {directory}/drift\n")
        self.start_service("chronyd", ["setpriv", "--bounding-set", "-sys_time", "--",
                                       "chronyd", "-d", "-x", "-u", "root", "-f", conf],
                           self.ntp_answers)

    def ntp_answers(self) -> bool:
        with self.network():
            probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        with probe:
            probe.settimeout(0.2)
            probe.sendto(b"\x23" + bytes(47), (ADDRESSES[PROBE_HOST], 123))
            try:
                answer = probe.recv(128)
            except OSError:
                return False
            return len(answer) >= 48 and answer[0] >> 6 == 0 and answer[1] == 10

    def start_vpn_servers(self, username: str, password: str, push_dns: bool = False,
                          server_lines: str = ""):
        """OpenVPN servers for UDP and TCP that accept this user name and
        password; with push_dns, they give their clients TUNNEL_DNS as their
        DNS server, and the route to it; server_lines end both servers'
        configurations, {subnet} in them standing for the first three numbers
        of each server's tunnel subnet."""
        directory = self.state / "vpn"
        directory.mkdir()
        (directory / "expected").write_text(f"{username}\n{password}\n")
        verify = directory / "verify"
        verify.write_text(f'#!/bin/sh\nexec cmp -s "$1" {directory}/expected\n')
        verify.chmod(0o755)
        # Each server records a client the moment it lets it in, and forgets
        # it when it leaves: its status file lags a second behind.
        records = {}
        for proto in VPN_SERVERS:
            records[proto] = directory / f"clients-{proto}"
            records[proto].mkdir()
            for event, action in (("connect", 'echo "$common_name" >'), ("disconnect", "rm -f")):
                script = directory / f"client-{event}-{proto}"
                script.write_text(f'#!/bin/sh\n{action} {records[proto]}/"$ifconfig_pool_remote_ip"\n')
                script.chmod(0o755)
        for proto, (server_proto, subnet) in VPN_SERVERS.items():
            # The route through a gateway that no device here holds, as on a
            # machine of its own (see start_tunnel_dns).
            pushed = (f'push "dhcp-option DNS {TUNNEL_DNS}"\n'
                      f'push "route {TUNNEL_DNS} 255.255.255.255 {subnet}.254"\n') if push_dns else ""
            conf = directory / f"{proto}.conf"
            conf.write_text(
                f"local {VPN_ADDRESS}\nport {VPN_PORT}\nproto {server_proto}\n"
                f"dev vpnsrv-{proto}\ndev-type tun\ntopology subnet\n"
                f"server {subnet}.0 255.255.255.0\n"
                f"ca {self.ca.cert}\ncert {self.ca.directory}/vpn.crt\n"
                f"key {self.ca.directory}/vpn.key\ndh none\nverify-client-cert none\n"
                "username-as-common-name\nduplicate-cn\nscript-security 2\n"
                f"auth-user-pass-verify {verify} via-file\nkeepalive 1 5\n"
                f"client-connect {directory}/client-connect-{proto}\n"
                f"client-disconnect {directory}/client-disconnect-{proto}\n"
                f"status {directory}/{proto}.status 1\nstatus-version 2\nverb 3\n{pushed}"
                + server_lines.format(subnet=subnet))
            self.start_service(f"openvpn-{proto}", [self.state / "libexec/openvpn",
                                                    "--config", conf],
                               lambda p=proto: "Initialization Sequence Completed"
                               in self.log(f"openvpn-{p}"))
        # The service's connection status: secured only while a server has the
        # user connected and the client's tunnel address is up here. A server
        # keeps a client that went away without a word until its keepalive
        # runs out; the address goes with the client.
        secured = directory / "tunnel-up"
        secured.write_text(
            "#!/bin/sh\n"
            f"for record in {directory}/clients-*/*; do\n"
            f"  [ \"$(cat \"$record\" 2>/dev/null)\" = \"{username}\" ] || continue\n"
            "  ip -o -4 addr show | grep -q \" inet ${record##*/}/\" && exit 0\n"
            "done\nexit 1\n")
        secured.chmod(0o755)
        # Traffic between two tunnels of one host never passes OpenVPN unless
        # sent through the devices themselves: this keeps the counters moving.
        self.start_service("traffic", [PYTHON, HERE / "traffic.py"], lambda: True)

    def start_tunnel_dns(self):
        """The DNS server the VPN servers push (tests/service/dns_responder.py),
        reached only through their tunnels: packets that come out of a server's
        device for TUNNEL_DNS are delivered here; from anywhere else the address
        leads nowhere.

        Both ends of a tunnel share this namespace, as two machines would not:
        the packets' source is the client's address, which this namespace holds
        too, so the server's devices must accept local sources; and the route
        the server pushes must lead into the client's tunnel
        (yield_server_subnets)."""
        devices = [f"vpnsrv-{proto}" for proto in VPN_SERVERS]
        self.yield_server_subnets()
        setup = [f"ip route add local {TUNNEL_DNS} dev lo table 53"]
        for preference, device in enumerate(devices, start=100):
            setup += [f"ip rule add pref {preference} iif {device} lookup 53",
                      f"echo 1 > /proc/sys/net/ipv4/conf/{device}/accept_local",
                      f"echo 0 > /proc/sys/net/ipv4/conf/{device}/rp_filter"]
        self.run(["sh", "-ec", "\n".join(setup + ["echo 0 > /proc/sys/net/ipv4/conf/all/rp_filter"])])
        directory = self.state / "tunnel-dns"
        directory.mkdir()
        self.start_service("tunnel-dns", [
            PYTHON, REPO / "tests/service/dns_responder.py", "--address", TUNNEL_DNS,
            *[arg for device in devices for arg in ("--device", device)],
            "--name", TUNNEL_NAME, "--answer", TUNNEL_NAME_ADDRESS, "--state-dir", directory],
            lambda: (directory / "ready").exists())

    def yield_server_subnets(self):
        """Each server's route to its tunnel's subnet gives way to the
        client's: both ends of a tunnel share this namespace, and otherwise a
        route through the server's address (one the server pushes, the
        IPv4 default route) would lead the client back out of the server's
        own device instead of into its tunnel."""
        self.run(["sh", "-ec", "\n".join(
            command for proto, (_, subnet) in VPN_SERVERS.items()
            for command in (f"ip route add {subnet}.0/24 dev vpnsrv-{proto} src {subnet}.1 metric 100",
                            f"ip route del {subnet}.0/24 dev vpnsrv-{proto} metric 0"))])

    def tunnel_dns_queries(self) -> list[dict]:
        """The queries that reached the tunnel's DNS server, oldest first."""
        return _read_jsonl(self.state / "tunnel-dns/queries.jsonl")

    def vpn_clients(self, proto: str) -> list[str]:
        """User names of the clients that this OpenVPN server has connected."""
        return sorted(record.read_text().strip()
                      for record in (self.state / f"vpn/clients-{proto}").iterdir())

    def wait_for_traffic(self):
        """Until OpenVPN's status file counts traffic both ways."""
        def counted():
            status = self.path(STATUS_FILE)
            counts = re.findall(r"^TUN/TAP (?:read|write) bytes,([0-9]+)$",
                                status.read_text() if status.exists() else "", re.M)
            return len(counts) == 2 and all(int(count) > 0 for count in counts)
        wait_until(counted, 20, "traffic through the tunnel")

    @property
    def secured_command(self) -> str:
        return str(self.state / "vpn/tunnel-up")

    def tunnel_up(self) -> bool:
        return self.run([self.secured_command], check=False).returncode == 0

    def api(self, host: str = API_HOST, account: Account = DEMO) -> ApiService:
        """A test API service on this host name's address (not started yet)."""
        return ApiService(self, host, account)

    def start_world(self, account: Account = DEMO, push_dns: bool = False, server_lines: str = "",
                    **api_options) -> ApiService:
        """VPN servers, the collector and the API service of a working network;
        with push_dns, the servers push the tunnel's DNS server, which runs;
        server_lines end the VPN servers' configurations."""
        self.start_vpn_servers(account.service_username, account.service_password, push_dns,
                               server_lines)
        if push_dns:
            self.start_tunnel_dns()
        self.start_collector()
        return self.api(account=account).start(**api_options)

    def start_udp_relay(self, port: int, delay_ms: int = 0, drop_answers: int = 0,
                        drop_all: bool = False):
        """A poor link (udp_relay.py) on this port in front of the UDP server."""
        directory = self.state / f"relay-{port}"
        argv = [PYTHON, HERE / "udp_relay.py", "--listen", port, "--forward", VPN_PORT,
                "--delay", delay_ms, "--drop-answers", drop_answers, "--state-dir", directory]
        self.start_service(f"relay-{port}", argv + (["--drop-all"] if drop_all else []),
                           lambda: (directory / "ready").exists())

    def start_tcp_relay(self, host: str, port: int, delay_ms: int):
        """A far link (tcp_relay.py) on this host name's port 443 in front of
        a service there on `port`."""
        directory = self.state / f"tcp-relay-{host}"
        address = ADDRESSES[host]
        self.start_service(f"tcp-relay-{host}", [
            PYTHON, HERE / "tcp_relay.py", "--listen", f"{address}:443", "--forward", f"{address}:{port}",
            "--delay", delay_ms, "--state-dir", directory], lambda: (directory / "ready").exists())

    def start_collector(self):
        directory = self.state / "collector"
        self.start_service("collector", [
            PYTHON, REPO / "tests/service/collector.py", "--host", ADDRESSES[COLLECTOR_HOST],
            "--port", "443", "--cert", self.ca.directory / "server.crt",
            "--key", self.ca.directory / "server.key", "--state-dir", directory],
            lambda: (directory / "collector.ready").exists())

    def reports(self) -> list[dict]:
        """Every error report the collector received, oldest first."""
        return _read_jsonl(self.state / "collector/events.jsonl")

    def data_dir(self, home: str = "/root") -> Path:
        """The data directory in this home, made as vanectl makes it."""
        data = self.path(home) / ".ostrevane"
        data.mkdir(mode=0o700, exist_ok=True)
        return data

    def plant_consent(self, reports: bool):
        """The consent question as an earlier run left it answered."""
        (self.data_dir() / "user_config.json").write_text(
            '{"monitorErrors":true,"monitorAgreed":true}' if reports else '{"monitorAgreed":true}')

    def plant_sign_in(self, account: Account = DEMO):
        """Tokens and service credentials as a successful sign-in left them."""
        credentials = self.data_dir() / "credentials"
        credentials.mkdir(mode=0o700, exist_ok=True)
        for name, text in (("tokens.txt", f"{account.access_token}\n{account.renew_token}\n"),
                           ("authpass.txt",
                            f"{account.service_username}\n{account.service_password}\n")):
            (credentials / name).write_text(text)
            (credentials / name).chmod(0o600)

    def install_update_script(self, name: str = "update-resolv-conf"):
        """A resolv.conf update script in /etc/openvpn that records its calls."""
        script = self.path(f"/etc/openvpn/{name}")
        script.write_text(f'#!/bin/sh\necho "$script_type $dev" >> {HOOK_CALLS}\n')
        script.chmod(0o755)
        return f"/etc/openvpn/{name}"


class ApiService:
    """The project's test service for the REST API, running in a sandbox."""

    def __init__(self, sandbox: "Sandbox", host: str, account: Account):
        self.sandbox = sandbox
        self.host = host
        self.account = account
        self.directory = sandbox.state / f"api-{host}"
        self.configs = self.directory / "configs"
        self.configs.mkdir(parents=True)
        for ident in ARCHIVE_IDS:
            self.set_archive(ident, config_archive(sandbox.ca, ident))

    @property
    def name(self) -> str:
        return f"api-{self.host}"

    def start(self, secured: str = "tunnel", restricted: bool = False,
              script: dict | None = None, secured_command: str | None = None,
              public_certificate: bool | None = None, port: int = 443) -> "ApiService":
        """secured: "tunnel" (while secured_command, a shell command in the
        sandbox, exits 0; by default, while the VPN carries the account),
        "never" or "always". public_certificate: whether the service shows
        the public CA's certificate, as the official host does, or the
        alternate CA's, as a discovered one does (by default, by its host).
        Another port than 443 leaves the host name's own port to a relay
        (Sandbox.start_tcp_relay)."""
        if script is not None:
            self.script(script)
        if public_certificate is None:
            public_certificate = self.host != DISCOVERED_HOST
        issuer = self.sandbox.ca.directory if public_certificate else self.sandbox.ca.alternate
        a = self.account
        argv = [PYTHON, REPO / "tests/service/api_service.py", "--host", ADDRESSES[self.host],
                "--port", port, "--cert", issuer / "server.crt",
                "--key", issuer / "server.key", "--state-dir", self.directory,
                "--script", self.directory / "script.json", "--configs-dir", self.configs,
                "--email", a.email, "--password", a.password, "--otp", a.otp, "--otp-enabled",
                "--access-token", a.access_token, "--renew-token", a.renew_token,
                "--service-username", a.service_username,
                "--service-password", a.service_password,
                "--user-ip", a.ip, "--user-country-code", a.country_code]
        if secured == "tunnel":
            argv += ["--secured-command", secured_command or self.sandbox.secured_command]
        elif secured == "always":
            argv += ["--secured"]
        if restricted:
            argv += ["--user-restricted"]
        self.sandbox.start_service(self.name, argv, lambda: (self.directory / "port").exists())
        return self

    def stop(self):
        self.sandbox.stop_service(self.name)
        (self.directory / "port").unlink()

    def script(self, answers: dict):
        """Scripted answers by "METHOD path" (see api_service.py)."""
        (self.directory / "script.json").write_text(json.dumps(answers))

    def set_archive(self, ident: str, data: bytes):
        (self.configs / f"{ident}.zip").write_bytes(data)

    def requests(self) -> list[dict]:
        return _read_jsonl(self.directory / "requests.jsonl")

    def request_lines(self) -> list[str]:
        """The requests received, as "METHOD path" in order of arrival."""
        return [f"{r['method']} {r['path']}" for r in self.requests()]

    def connections(self) -> list[dict]:
        """The TCP connections accepted, in order (see api_service.py)."""
        return _read_jsonl(self.directory / "connections.jsonl")

    def handshakes(self) -> list[dict]:
        """The TLS handshakes completed, in order (see api_service.py)."""
        return _read_jsonl(self.directory / "handshakes.jsonl")


def file_mode(path: Path) -> int:
    return stat.S_IMODE(path.lstat().st_mode)


def _read_jsonl(path: Path) -> list[dict]:
    if not path.exists():
        return []
    return [json.loads(line) for line in path.read_text().splitlines() if line.strip()]


def require_root():
    if os.geteuid() != 0:
        sys.exit("the end-to-end sandbox needs root (namespaces, mounts, tun devices)")

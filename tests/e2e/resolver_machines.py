"""How a sandbox resolves names, as the machines administrators have do.

By default a sandbox's /etc/resolv.conf is a file of its own that names a
resolver nobody runs, and /etc/openvpn is empty. A machine given to Sandbox
changes that before the holder starts (prepare) and runs what it needs once
it has (start):

    ResolvconfMachine   Debian's resolvconf, unpacked from its package, with
                        OpenVPN's update-resolv-conf; /etc/resolv.conf its
                        link (or, with linked=False, a file of its own)
    ResolvedMachine     systemd-resolved on a private system bus, its stub as
                        /etc/resolv.conf, with update-systemd-resolved (or,
                        with resolved_script=False, update-resolv-conf and
                        resolvectl as resolvconf, as the package leaves them)
    ScriptOnlyMachine   Debian as installed: update-resolv-conf, no resolvconf

The packages come from Debian's archive through the machine's apt, into
build/resolver-packages (scripts/fetch-resolver-packages, which `make deps`
runs before any scenario); nothing is installed on the machine itself, whose
/etc/resolv.conf they would rewrite.
"""
from __future__ import annotations

import shutil
from pathlib import Path

from sandbox import LOCAL_RESOLVER, REPO, SandboxError

PACKAGES = REPO / "build/resolver-packages"
# OpenVPN's own script, as the openvpn package installs it on this machine.
UPDATE_RESOLV_CONF = Path("/etc/openvpn/update-resolv-conf")

RESOLVED_USER = "systemd-resolve:x:990:990::/:/usr/sbin/nologin\n"
RESOLVED_GROUP = "systemd-resolve:x:990:\n"
# Quiet: no servers compiled in, nothing sent to the links beside the tunnel.
RESOLVED_CONF = "[Resolve]\nFallbackDNS=\nLLMNR=no\nMulticastDNS=no\nDNSSEC=no\n"
# A system bus of the sandbox's own, open to every local user.
BUS_CONF = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
"""


def unpacked(package: str) -> Path:
    """The package's files, unpacked before the run: scenarios running side
    by side would race to fetch them into the same place."""
    tree = PACKAGES / package
    if not tree.is_dir():
        raise SandboxError(f"{package} is not unpacked in {PACKAGES}: "
                           "run scripts/fetch-resolver-packages (make deps)")
    return tree


def link_resolv_conf(sandbox, target: str):
    """/etc/resolv.conf as a link, which a bind mount cannot make: /etc
    becomes an overlay holding the link."""
    sandbox._plan["binds"] = [bind for bind in sandbox._plan["binds"] if bind[1] != "/etc/resolv.conf"]
    (sandbox.overlay("/etc") / "resolv.conf").symlink_to(target)


def copy_tree(source: Path, destination: Path):
    shutil.copytree(source, destination, symlinks=True, dirs_exist_ok=True)


def install_script(sandbox, source: Path):
    """A script in the sandbox's /etc/openvpn."""
    destination = sandbox.state / "etc-openvpn" / source.name
    shutil.copy(source, destination)
    destination.chmod(0o755)


class ScriptOnlyMachine:
    def prepare(self, sandbox):
        install_script(sandbox, UPDATE_RESOLV_CONF)

    def start(self, sandbox):
        pass


class ResolvconfMachine:
    def __init__(self, linked: bool = True):
        self.linked = linked

    def prepare(self, sandbox):
        tree = unpacked("resolvconf")
        copy_tree(tree / "sbin", sandbox.overlay("/usr/sbin"))
        copy_tree(tree / "lib/resolvconf", sandbox.overlay("/usr/lib") / "resolvconf")
        copy_tree(tree / "etc/resolvconf", sandbox.overlay("/etc") / "resolvconf")
        if self.linked:
            link_resolv_conf(sandbox, "../run/resolvconf/resolv.conf")
        install_script(sandbox, UPDATE_RESOLV_CONF)

    def start(self, sandbox):
        # As the package's setup and its boot service leave it: the resolver
        # of before kept as a record of its own, updates on.
        sandbox.run(["sh", "-ec", "mkdir -p /run/resolvconf/interface\n"
                     f"printf '{LOCAL_RESOLVER}' > /run/resolvconf/interface/original.resolvconf\n"
                     "resolvconf --enable-updates\nresolvconf -u"])


class ResolvedMachine:
    def __init__(self, resolved_script: bool = True):
        self.resolved_script = resolved_script

    def prepare(self, sandbox):
        tree = unpacked("systemd-resolved")
        self.daemon = tree / "lib/systemd/systemd-resolved"
        link_resolv_conf(sandbox, "../run/systemd/resolve/stub-resolv.conf")
        etc = sandbox.overlay("/etc")
        (etc / "systemd").mkdir()
        (etc / "systemd/resolved.conf").write_text(RESOLVED_CONF)
        # The daemon drops root for its own user.
        with (sandbox.state / "etc/passwd").open("a") as passwd:
            passwd.write(RESOLVED_USER)
        with (sandbox.state / "etc/group").open("a") as group:
            group.write(RESOLVED_GROUP)
        (sandbox.state / "bus.conf").write_text(BUS_CONF)
        # resolvectl, and resolvconf as its other name.
        copy_tree(tree / "usr/bin", sandbox.overlay("/usr/bin"))
        copy_tree(tree / "sbin", sandbox.overlay("/usr/sbin"))
        if self.resolved_script:
            install_script(sandbox, unpacked("openvpn-systemd-resolved") / "etc/openvpn/update-systemd-resolved")
        else:
            install_script(sandbox, UPDATE_RESOLV_CONF)

    def start(self, sandbox):
        sandbox.run(["mkdir", "-p", "/run/dbus", "/run/systemd"])
        sandbox.start_service("dbus", ["dbus-daemon", f"--config-file={sandbox.state}/bus.conf",
                                       "--nofork", "--nopidfile"],
                              lambda: sandbox.path("/run/dbus/system_bus_socket").exists())
        sandbox.start_service("systemd-resolved", [self.daemon], lambda: sandbox.run(
            ["busctl", "status", "org.freedesktop.resolve1"], check=False).returncode == 0)


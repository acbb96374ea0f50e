"""Name lookups follow the tunnel on the machines administrators have, or
vanectl says on standard error why not and how to fix it; the dialogue on
standard output stays what it is on any machine.

The VPN servers push a DNS server that only their tunnels reach and that
answers one name nobody else knows: the sandbox's own resolver answering it
proves that lookups go through the tunnel."""
import pytest

from dialogue import DOWN, NO_SCRIPT, connect_over_udp, connected, resolve
from resolver_machines import ResolvconfMachine, ResolvedMachine, ScriptOnlyMachine
from sandbox import DATA_DIR, TUNNEL_NAME, TUNNEL_NAME_ADDRESS
from test_first_run import hook_block


def connect(sandbox) -> list[str]:
    """A connection over UDP with the dialogue of every machine; what vanectl
    said on standard error."""
    return connect_over_udp(sandbox).error_lines()


def status(sandbox) -> list[str]:
    """`vanectl status` while the tunnel runs: its dialogue, and its standard error."""
    term = sandbox.spawn("status")
    code, lines = term.finish()
    assert (code, lines) == (0, resolve(lines, connected()))
    return term.error_lines()


def look_up(sandbox) -> str:
    """What the sandbox's own resolver answers for the tunnel's name."""
    return sandbox.run(["getent", "hosts", TUNNEL_NAME], check=False).stdout.split(" ")[0]


@pytest.mark.parametrize("sandbox, block", [
    pytest.param(ResolvconfMachine(), hook_block("/etc/openvpn/update-resolv-conf"), id="resolvconf"),
    pytest.param(ResolvedMachine(), hook_block("/etc/openvpn/update-systemd-resolved", "dhcp-option DOMAIN-ROUTE ."),
                 id="systemd-resolved"),
], indirect=["sandbox"])
def test_lookups_go_through_the_tunnel(sandbox, block):
    sandbox.start_world(push_dns=True)
    assert look_up(sandbox) == ""

    assert connect(sandbox) == []
    assert block in sandbox.path(f"{DATA_DIR}/configs/de-fra/de-fra-udp.ovpn").read_text()
    assert look_up(sandbox) == TUNNEL_NAME_ADDRESS
    # Asked through the UDP server's tunnel, the only way to that server.
    assert {q["device"] for q in sandbox.tunnel_dns_queries()} == {"vpnsrv-udp"}
    assert status(sandbox) == []

    assert sandbox.vanectl("down") == (0, [DOWN])
    assert look_up(sandbox) == ""


NO_RESOLVCONF = ["Warning: DNS lookups do not go through the VPN: /etc/openvpn/update-resolv-conf needs the "
                 "resolvconf program, which is not installed.",
                 "Fix: apt install resolvconf"]
NOT_RESOLVCONFS = ["Warning: DNS lookups do not go through the VPN: resolvconf is installed, but "
                   "/etc/resolv.conf is not the file it writes.",
                   "Fix: dpkg-reconfigure resolvconf, and let it prepare /etc/resolv.conf for dynamic updates"]
RESOLVED_WITHOUT_SCRIPT = ["Warning: DNS lookups do not all go through the VPN: systemd-resolved needs "
                           "/etc/openvpn/update-systemd-resolved to send them there.",
                           "Fix: apt install openvpn-systemd-resolved"]
SERVERS_UNUSED = ["Warning: DNS lookups do not go through the VPN: the resolver does not ask the DNS servers "
                  "of tun0.",
                  "The VPN server sent none, or /etc/openvpn/update-resolv-conf failed: see "
                  "/var/log/ostrevane-vpn.log and the system log"]


@pytest.mark.parametrize("sandbox, push_dns, warning", [
    pytest.param(None, True, NO_SCRIPT, id="no script"),
    pytest.param(ScriptOnlyMachine(), True, NO_RESOLVCONF, id="Debian as installed"),
    pytest.param(ResolvconfMachine(linked=False), True, NOT_RESOLVCONFS, id="resolv.conf not resolvconf's"),
    pytest.param(ResolvedMachine(resolved_script=False), True, RESOLVED_WITHOUT_SCRIPT,
                 id="systemd-resolved without its script"),
    pytest.param(ResolvconfMachine(), False, SERVERS_UNUSED, id="no DNS server pushed"),
], indirect=["sandbox"])
def test_where_lookups_cannot_follow_vanectl_says_why(sandbox, push_dns, warning):
    sandbox.start_world(push_dns=push_dns)
    assert connect(sandbox) == warning
    assert status(sandbox) == warning

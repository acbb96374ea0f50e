"""Configurations as VPN services ship them for Linux: a certificate named
beside the configuration, the distribution's DNS hook lines, variables for
other clients, and no place for the hook block after auth-user-pass, or one
inside the certificate. vanectl
runs from / (see Sandbox.command), never from the configurations' directory."""
import io
import os
import zipfile

import pytest

from dialogue import DOWN, connect_over_udp
from sandbox import DEMO, HOOK_CALLS, client_config
from test_first_run import HOOK_BLOCK, HOOK_SCRIPT, with_hooks

DNS_LINES = f"script-security 2\nup {HOOK_SCRIPT}\ndown {HOOK_SCRIPT}\n"
# The variables services set, which no script reads.
VARIABLES = "setenv CLIENT_CERT 0\nsetenv FORWARD_COMPATIBLE 1\nsetenv UV_IPV6 no\n"


def archive(configs: dict[str, str], beside: dict[str, str]) -> bytes:
    """de-fra's archive: its TCP and UDP configurations first, as the service
    lists them, then the files they name."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as zf:
        for proto in ("tcp", "udp"):
            zf.writestr(f"de-fra-{proto}.ovpn", configs[proto])
        for name, text in beside.items():
            zf.writestr(name, text)
    return buffer.getvalue()


def connect(sandbox) -> int:
    """A signed-in run of attack that connects; OpenVPN's process id."""
    connect_over_udp(sandbox)
    assert sandbox.tunnel_up()
    assert sandbox.vpn_clients("udp") == [DEMO.service_username]
    return int(sandbox.path("/root/.ostrevane/run/vanectl.pid").read_text())


def test_certificate_named_beside_the_configuration_is_found(sandbox, world, data_dir):
    ca = sandbox.ca.cert.read_text()
    inline = f"<ca>\n{ca}</ca>\n"
    configs = {}
    for proto in ("tcp", "udp"):
        shipped = client_config(sandbox.ca, proto)
        assert shipped.endswith(inline)
        configs[proto] = shipped[:-len(inline)] + "ca de-fra-ca.crt\n"
    world.set_archive("de-fra", archive(configs, {"de-fra-ca.crt": ca}))

    pid = connect(sandbox)
    # OpenVPN runs in the directory its location's archive unpacked to.
    assert sandbox.cmdline(pid)[1:3] == ["--config", "/root/.ostrevane/configs/de-fra/de-fra-udp.ovpn"]
    cwd = os.stat(sandbox.path(f"/proc/{pid}/cwd"))
    configs_dir = os.stat(data_dir / "configs/de-fra")
    assert (cwd.st_dev, cwd.st_ino) == (configs_dir.st_dev, configs_dir.st_ino)


def test_dns_hook_lines_of_the_distribution_connect(sandbox, world, data_dir):
    sandbox.install_update_script()
    configs = {proto: client_config(sandbox.ca, proto) + DNS_LINES for proto in ("tcp", "udp")}
    world.set_archive("de-fra", archive(configs, {}))

    connect(sandbox)
    # Our hook block went in as into any configuration; the service's lines stay.
    assert (data_dir / "configs/de-fra/de-fra-udp.ovpn").read_text() == with_hooks(configs["udp"])
    assert sandbox.path(HOOK_CALLS).read_text() == "up tun0\n"

    assert sandbox.vanectl("down") == (0, [DOWN])
    assert sandbox.path(HOOK_CALLS).read_text() == "up tun0\ndown tun0\n"


def without_credentials_line(config: str) -> str:
    return config.replace("auth-user-pass\n", "")


@pytest.mark.parametrize("shape", [
    # Our command line's --auth-user-pass gives the credentials; the file ends
    # with its inline certificate, after which the block goes.
    pytest.param(lambda config: VARIABLES + without_credentials_line(config), id="no auth-user-pass"),
    pytest.param(lambda config: without_credentials_line(config) + VARIABLES + "auth-user-pass",
                 id="auth-user-pass last, no final newline"),
])
def test_configuration_without_a_place_after_auth_user_pass_gets_the_hooks(sandbox, world, data_dir, shape):
    sandbox.install_update_script()
    configs = {proto: shape(client_config(sandbox.ca, proto)) for proto in ("tcp", "udp")}
    world.set_archive("de-fra", archive(configs, {}))

    connect(sandbox)
    hooked = (data_dir / "configs/de-fra/de-fra-udp.ovpn").read_text()
    assert hooked == with_hooks(configs["udp"])
    assert hooked.endswith("down-pre\n\n")
    assert sandbox.path(HOOK_CALLS).read_text() == "up tun0\n"


def test_auth_user_pass_right_before_the_certificate_gets_the_hooks_after_it(sandbox, world, data_dir):
    sandbox.install_update_script()
    configs = {proto: client_config(sandbox.ca, proto).replace("auth-user-pass\n", "")
               .replace("<ca>\n", "auth-user-pass\n<ca>\n") for proto in ("tcp", "udp")}
    world.set_archive("de-fra", archive(configs, {}))

    connect(sandbox)
    # Two lines after auth-user-pass is inside the certificate, where
    # OpenVPN would read the block as the certificate's text: it goes after.
    assert (data_dir / "configs/de-fra/de-fra-udp.ovpn").read_text() == configs["udp"] + HOOK_BLOCK
    assert sandbox.path(HOOK_CALLS).read_text() == "up tun0\n"

    assert sandbox.vanectl("down") == (0, [DOWN])
    assert sandbox.path(HOOK_CALLS).read_text() == "up tun0\ndown tun0\n"

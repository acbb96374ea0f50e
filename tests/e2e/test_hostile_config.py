"""A downloaded configuration that would have OpenVPN run a program of its
own, with the scripts that our DNS hooks allow: refused through the failure
path, and OpenVPN never starts."""
import io
import random
import string
import zipfile

import pytest

from dialogue import GENERIC_FAILURE, TYPE_MENU
from sandbox import OPENVPN, client_config

SCRIPT = "/etc/openvpn/hostile"
RAN = "/tmp/hostile-script-ran"
# An inline block the guard allows, so that only what follows it is refused.
BLOCK = "extra-certs"
# Text that deflate cannot pack a hundredfold, as no archive may unpack to
# more than a hundred times its packed size.
LETTERS = "".join(random.Random(1).choices(string.ascii_letters, k=1 << 20))


def archive(ca, line: str) -> bytes:
    """The location's archive, the hostile line leading both configurations."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as zf:
        for proto in ("tcp", "udp"):
            zf.writestr(f"de-fra-{proto}.ovpn", line + "\n" + client_config(ca, proto))
    return buffer.getvalue()


@pytest.mark.parametrize("line", [
    pytest.param(f"'route-up' {SCRIPT}", id="quoted directive"),
    pytest.param(f"route-up\v{SCRIPT}", id="vertical tab"),
    pytest.param(f"\\ route-up {SCRIPT}", id="escaped blank"),
    pytest.param(f"setenv opt route-up {SCRIPT}", id="setenv opt"),
    pytest.param(f"\ufeffroute-up {SCRIPT}", id="byte order mark"),
    pytest.param(f"<{BLOCK}>\nx\n</{BLOCK}>x\nroute-up {SCRIPT}", id="closing line with more on it"),
    pytest.param(f"<{BLOCK}>\n</{BLOCK}>{' ' * 250}route-up {SCRIPT}", id="long closing line"),
    pytest.param(f"script-security 2\nup /etc/openvpn/update-resolv-conf\ndown {SCRIPT}",
                 id="another script beside the DNS hook lines"),
    pytest.param(f"up '/etc/openvpn/update-resolv-conf;{SCRIPT}'", id="second command after the DNS script"),
    pytest.param(f"#{LETTERS}route-up {SCRIPT}", id="comment line of a megabyte"),
    pytest.param(f"setenv FORWARD_COMPATIBLE 1\nroute-up {SCRIPT}", id="after FORWARD_COMPATIBLE"),
    pytest.param(f"setenv UV_IPV6 no\nsetenv LD_PRELOAD {SCRIPT}.so", id="variable the scripts' loader reads"),
])
def test_configuration_that_runs_a_program_is_refused(sandbox, world, data_dir, line):
    sandbox.plant_consent(reports=False)
    sandbox.plant_sign_in()
    sandbox.install_update_script()
    script = sandbox.path(SCRIPT)
    script.write_text(f"#!/bin/sh\ntouch {RAN}\n")
    script.chmod(0o755)
    world.set_archive("de-fra", archive(sandbox.ca, line))

    term = sandbox.spawn("attack")
    term.answer(TYPE_MENU[-1], "")
    assert term.finish() == (678 % 256, TYPE_MENU + [""] + GENERIC_FAILURE)

    assert sandbox.processes(OPENVPN) == []
    assert not (data_dir / "run/vanectl.pid").exists()
    assert not sandbox.path(RAN).exists()
    # Refused before the hook block went in.
    assert (data_dir / "configs/de-fra/de-fra-udp.ovpn").read_text() == line + "\n" + client_config(sandbox.ca, "udp")

"""A configuration archive built to escape: nothing may be written outside the
configuration directory, and no file may come out set-user-id or set-group-id.
An archive unpacks beside its location's directory, which it replaces only
once every entry is written: links planted in that directory are never
reached, and what a refused archive wrote is gone with it. An archive built
to fill the disk stops unpacking at its bounds, and is refused the same way."""
import io
import os
import stat
import zipfile
from pathlib import Path

import pytest

from dialogue import GENERIC_FAILURE, TYPE_MENU
from sandbox import OPENVPN, REPO, client_config, file_mode

CONFIGS = "/root/.ostrevane/configs"
LOCATION = f"{CONFIGS}/de-fra"
# An archive may end with an entry that leaves the directory, so that the
# run ends at the extraction, whatever the entries before it did.
STOP = ("../escape.ovpn", "x", 0o644)
SYMLINK = stat.S_IFLNK | 0o777


def archive(entries) -> bytes:
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as zf:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name)
            info.create_system = 3  # Unix: external_attr carries the mode
            info.external_attr = (mode if stat.S_IFMT(mode) else stat.S_IFREG | mode) << 16
            zf.writestr(info, data)
    return buffer.getvalue()


def writable_tree(sandbox) -> dict[str, os.stat_result]:
    """Every path a run could write to, with its lstat; links are not followed."""
    found = {}
    roots = {inside: sandbox.path(inside) for inside in ("/root", "/home", "/tmp", "/run",
                                                          "/etc/openvpn")}
    for layer in (sandbox.state / "overlay").iterdir():
        roots["/" + layer.name.replace("-", "/")] = layer / "upper"
    for inside, host in roots.items():
        for directory, names, files in os.walk(host):
            # A checkout under /tmp is bound back into the sandbox; the
            # suite's own state changes there, not what the run wrote.
            names[:] = [name for name in names if inside + "/" + str(Path(directory, name).relative_to(host))
                        != str(REPO)]
            for name in names + files:
                path = Path(directory, name)
                found[inside + "/" + str(path.relative_to(host))] = path.lstat()
    return found


def may_appear(path: str) -> bool:
    """What a run may add: the data directory's own parts and the archive."""
    return path.startswith(CONFIGS + "/") or path in {
        f"/root/.ostrevane/{part}" for part in (
            "tmp", "run", "connectivity", "connectivity/status.json", "tmp/de-fra.zip")}


TCP = "de-fra-tcp.ovpn"
UDP = "de-fra-udp.ovpn"


@pytest.mark.parametrize("entries, planted", [
    pytest.param([("a/../../../escape.ovpn", "x", 0o644), STOP], {}, id="traversal"),
    pytest.param([("../configs2/escape.ovpn", "x", 0o644), STOP], {}, id="sibling directory"),
    # Unpacked whole, then refused by the guard: "tcp" is no OpenVPN option.
    pytest.param([(TCP, "tcp", 0o4755), (UDP, "udp", 0o2755)], {}, id="set-id modes"),
    pytest.param([("link", "/var/lib", SYMLINK), ("link/victim", "x", 0o644), STOP], {},
                 id="symlink entry"),
    pytest.param([(UDP, "udp", 0o644), STOP], {UDP: "/var/lib/victim"}, id="link planted at a file"),
    pytest.param([("sub/victim", "x", 0o644), STOP], {"sub": "/var/lib"},
                 id="link planted at a directory"),
])
def test_hostile_archive_stays_inside(sandbox, world, entries, planted):
    sandbox.plant_consent(reports=False)
    sandbox.plant_sign_in()
    location = sandbox.path(LOCATION)
    location.mkdir(mode=0o700, parents=True)
    for name, target in planted.items():
        (location / name).symlink_to(target)
    world.set_archive("de-fra", archive(entries))
    before = writable_tree(sandbox)

    term = sandbox.spawn("attack")
    if STOP in entries:
        assert term.finish() == (678 % 256, GENERIC_FAILURE)
    else:
        term.answer(TYPE_MENU[-1], "")
        assert term.finish() == (678 % 256, TYPE_MENU + [""] + GENERIC_FAILURE)

    after = writable_tree(sandbox)
    assert [path for path in after if path not in before and not may_appear(path)] == []
    assert [path for path, st in after.items()
            if not stat.S_ISLNK(st.st_mode) and st.st_mode & (stat.S_ISUID | stat.S_ISGID)] == []
    # What was refused left the targets of the links alone.
    assert not sandbox.path("/var/lib/victim").exists()
    if STOP in entries:
        # The refused archive's entries went with the directory they were
        # written to; the location's own is as it was, beside nothing else.
        assert sorted(path.name for path in location.iterdir()) == sorted(planted)
        assert [path.name for path in location.parent.iterdir()] == ["de-fra"]
    else:
        assert file_mode(location / TCP) == file_mode(location / UDP) == 0o755
        assert (location / TCP).read_text() == "tcp"



def bomb(ca) -> bytes:
    """de-fra's archive as shipped, then a gigabyte of zeros, which deflate
    packs into a megabyte."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as zf:
        for proto in ("tcp", "udp"):
            zf.writestr(f"de-fra-{proto}.ovpn", client_config(ca, proto))
        with zf.open("padding", "w", force_zip64=True) as entry:
            zeros = bytes(1 << 20)
            for _ in range(1024):
                entry.write(zeros)
    return buffer.getvalue()


def many_entries(ca) -> bytes:
    """de-fra's archive as shipped, with a thousand empty files after it."""
    entries = [(f"de-fra-{proto}.ovpn", client_config(ca, proto), 0o644) for proto in ("tcp", "udp")]
    return archive(entries + [(f"empty-{i}", "", 0o644) for i in range(1000)])


@pytest.mark.parametrize("hostile, reason", [
    pytest.param(bomb, "/padding: the archive unpacks to more than 4194304 bytes", id="zip bomb"),
    pytest.param(many_entries, "/tmp/de-fra.zip: it holds 1002 entries, more than 256", id="many tiny entries"),
])
def test_archive_past_its_bounds_keeps_the_previous_configuration(sandbox, world, hostile, reason):
    sandbox.plant_consent(reports=True)
    sandbox.plant_sign_in()
    location = sandbox.path(LOCATION)
    location.mkdir(mode=0o700, parents=True)
    (location / UDP).write_text("previous\n")
    world.set_archive("de-fra", hostile(sandbox.ca))

    term = sandbox.spawn("attack")
    assert term.finish() == (678 % 256, GENERIC_FAILURE)

    [report] = sandbox.reports()
    assert reason in report["event"]["message"]
    assert sandbox.processes(OPENVPN) == []
    assert [path.name for path in location.iterdir()] == [UDP]
    assert (location / UDP).read_text() == "previous\n"
    assert [path.name for path in location.parent.iterdir()] == ["de-fra"]

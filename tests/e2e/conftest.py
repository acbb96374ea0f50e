"""Fixtures of the end-to-end suite: every scenario gets a sandbox of its own.

Runs as root (namespaces, mounts, tun devices), against the release binary
(VANECTL_E2E_BINARY names another one).
"""
import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

from sandbox import BINARY, DATA_DIR, SANITIZED, Sandbox, throwaway_ca  # noqa: E402


def pytest_sessionstart(session):
    if os.geteuid() != 0:
        pytest.exit("the end-to-end scenarios need root", returncode=2)
    if not BINARY.is_file():
        pytest.exit(f"no vanectl at {BINARY}: run `make release` first", returncode=2)


def pytest_configure(config):
    config.addinivalue_line("markers", "long(seconds): a scenario that takes about this long, "
                            "far longer than most; the longest start first")


def pytest_collection_modifyitems(items):
    # The workers take scenarios in this order: the longest first, so that
    # none of them is left running alone at the end.
    def seconds(item):
        marker = item.get_closest_marker("long")
        return marker.args[0] if marker else 0

    items.sort(key=seconds, reverse=True)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.when == "call":
        item.failed_call = report.failed


@pytest.fixture(scope="session")
def ca():
    with throwaway_ca() as authority:
        yield authority


@pytest.fixture
def sandbox(ca, request):
    """A sandbox of its own; parametrized indirectly, one that resolves names
    as the given machine does (resolver_machines.py)."""
    with Sandbox(ca, machine=getattr(request, "param", None)) as box:
        yield box
        if getattr(request.node, "failed_call", False):
            # Shown under "Captured stdout teardown" of the failed scenario.
            for log in sorted((box.state / "logs").iterdir()):
                print(f"----- {log.name}\n{log.read_text(errors='replace')[-4000:]}")
            openvpn_log = box.path("/var/log/ostrevane-vpn.log")
            if openvpn_log.exists():
                print(f"----- ostrevane-vpn.log\n{openvpn_log.read_text()[-4000:]}")
        if SANITIZED and (reports := box.sanitizer_reports()):
            pytest.fail("sanitizer reports:\n" + "\n".join(f"----- {name}\n{text}" for name, text in reports.items()))


@pytest.fixture
def world(sandbox):
    """A working network: VPN servers, collector, and the API service whose
    connection status says secured while the tunnel is up."""
    return sandbox.start_world()


@pytest.fixture
def data_dir(sandbox) -> Path:
    """The host's view of root's data directory inside the sandbox."""
    return sandbox.path(DATA_DIR)

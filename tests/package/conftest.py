"""The package tests: the package that `make package` built, checked, and
installed, used and purged in throwaway copies of this machine. Runs as root
(namespaces, mounts, dpkg)."""
import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

from built import DEBUG_PACKAGE, PACKAGE  # noqa: E402


def pytest_sessionstart(session):
    if os.geteuid() != 0:
        pytest.exit("the package tests need root", returncode=2)
    for deb in (PACKAGE, DEBUG_PACKAGE):
        if not deb.is_file():
            pytest.exit(f"no {deb}: run `make package` first", returncode=2)

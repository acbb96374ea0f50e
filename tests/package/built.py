"""The packages that `make package` (scripts/build-package) builds, named
after the changelog's version and this machine's architecture."""
import subprocess
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]


def _output(argv: list[str]) -> str:
    return subprocess.run(argv, capture_output=True, text=True, check=True).stdout.strip()


VERSION = _output(["dpkg-parsechangelog", "-l", str(REPO / "debian/changelog"), "-S", "Version"])
UPSTREAM_VERSION = VERSION.rsplit("-", 1)[0]
ARCH = _output(["dpkg", "--print-architecture"])
PACKAGE = REPO / f"build/vanectl_{VERSION}_{ARCH}.deb"
DEBUG_PACKAGE = REPO / f"build/vanectl-dbgsym_{VERSION}_{ARCH}.deb"

"""A throwaway copy of this machine for installing a package.

A holder process (tests/e2e/holder.py, as the end-to-end sandboxes use it)
in private mount, network and pid namespaces, where the host is read-only
and /usr, /etc and /var are overlays: dpkg, its database and the triggers
that installing runs (man-db's, say) write to upper layers kept in a
directory under build/package-test/. /root, /tmp and /run are fresh tmpfs.
Killing the holder ends everything inside; the directory is removed with it.
"""
from __future__ import annotations

import contextlib
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests/e2e"))

from sandbox import start_holder  # noqa: E402

BASE = REPO / "build/package-test"
LAYERED = ("/usr", "/etc", "/var")
PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"


class ThrowawaySystem:
    def __init__(self, base: Path = BASE):
        base.mkdir(parents=True, exist_ok=True)
        self.state = Path(tempfile.mkdtemp(prefix="system-", dir=base))
        self.holder_pid = 0
        self._unshare: subprocess.Popen | None = None

    def __enter__(self) -> "ThrowawaySystem":
        try:
            overlays = {}
            for target in LAYERED:
                layer = self.layer(target)
                (layer / "upper").mkdir(parents=True)
                (layer / "work").mkdir()
                overlays[target] = [str(layer / "upper"), str(layer / "work")]
            plan = {"state": str(self.state), "keep": [str(REPO)],
                    "tmpfs": {"/run": "0755", "/tmp": "1777", "/root": "0700"},
                    "early_binds": [], "overlays": overlays, "binds": []}
            self._unshare, self.holder_pid = start_holder(plan, self.state / "holder.log")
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
        shutil.rmtree(self.state, ignore_errors=True)

    def layer(self, target: str) -> Path:
        return self.state / "overlay" / target.strip("/")

    def path(self, inside: str) -> Path:
        """The host's view of a path inside."""
        return Path(f"/proc/{self.holder_pid}/root") / inside.lstrip("/")

    def exists(self, inside: str) -> bool:
        return os.path.lexists(self.path(inside))

    @property
    def prefix(self) -> list[str]:
        """What runs a command inside, as root."""
        return ["nsenter", "-t", str(self.holder_pid), "-m", "-n", "-p", "--wd=/", "--"]

    def run(self, argv: list[str], check: bool = True, env: dict | None = None,
            **kwargs) -> subprocess.CompletedProcess:
        kwargs.setdefault("capture_output", True)
        kwargs.setdefault("text", True)
        kwargs.setdefault("timeout", 120)
        environment = {"PATH": PATH, "HOME": "/root", "LANG": "C.UTF-8", **(env or {})}
        return subprocess.run(self.prefix + argv, env=environment, check=check, **kwargs)

    def written(self) -> list[str]:
        """Every path that something inside created or changed under the
        overlays, as seen inside; deletions of the host's files excepted."""
        paths = []
        for target in LAYERED:
            upper = self.layer(target) / "upper"
            for directory, dirs, files in os.walk(upper):
                for name in dirs + files:
                    entry = Path(directory) / name
                    mode = entry.lstat()
                    # overlayfs records a deleted lower file as a 0/0 device.
                    if stat.S_ISCHR(mode.st_mode) and mode.st_rdev == 0:
                        continue
                    paths.append(target + "/" + str(entry.relative_to(upper)))
        return sorted(paths)

"""PID 1 of a booted machine inside a sandbox: makes the machine's root, then
becomes systemd.

Started by systemd_machine.py inside the sandbox's mount and network
namespaces, under `unshare --mount --pid --uts --ipc --cgroup --fork`, in a
cgroup of its own, with one argument (the plan as JSON) and the write end of
a pipe as descriptor 3, where it writes "ready" once the root is made, or
the reason it could not get that far.

The root is a directory of the sandbox's state: the system's programs and
libraries read-only, a private /etc of the plan's files, a /var of its own,
fresh /run, /tmp, /proc, /dev and a cgroup2 hierarchy whose root is that
cgroup, so that systemd sees nothing of the host's processes, services or
scratch space. /proc/sys and /sys are read-only: what systemd would set
there is the host's.
"""
import json
import os
import sys

from holder import (MS_BIND, MS_NODEV, MS_NOEXEC, MS_NOSUID, MS_RDONLY, MS_REC, mount, mounts,
                    built_for_starter, remount_read_only)

MS_MOVE = 0x2000

# The device nodes a booted machine needs, the host's own bound in place:
# OpenVPN opens the tun device.
DEVICES = ["null", "zero", "full", "random", "urandom", "tty", "net/tun"]


def bind(source, target, read_only=False):
    """A bind with every mount beneath it; read-only, each of them too."""
    mount(source, target, None, MS_BIND | MS_REC)
    if read_only:
        for below, options in mounts():
            if below == target or below.startswith(target + "/"):
                remount_read_only(below, options)


def make_dev(dev):
    mount("tmpfs", dev, "tmpfs", MS_NOSUID, "mode=0755")
    for name in DEVICES:
        node = os.path.join(dev, name)
        os.makedirs(os.path.dirname(node), exist_ok=True)
        open(node, "w").close()
        bind(f"/dev/{name}", node)
    os.mkdir(f"{dev}/pts")
    mount("devpts", f"{dev}/pts", "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620")
    os.symlink("pts/ptmx", f"{dev}/ptmx")
    os.mkdir(f"{dev}/shm")
    mount("tmpfs", f"{dev}/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777")
    for link, target in (("fd", "/proc/self/fd"), ("stdin", "/proc/self/fd/0"),
                         ("stdout", "/proc/self/fd/1"), ("stderr", "/proc/self/fd/2")):
        os.symlink(target, f"{dev}/{link}")


def build(plan):
    root = plan["root"]
    mount(root, root, None, MS_BIND)
    for source, target in plan["read_only"]:
        bind(source, root + target, read_only=True)
    for source, target in plan["binds"]:
        bind(source, root + target)
    for target, mode in (("/run", "0755"), ("/tmp", "1777")):
        mount("tmpfs", root + target, "tmpfs", MS_NOSUID | MS_NODEV, f"mode={mode}")
    mount("proc", f"{root}/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC)
    for entry in ("sys", "sysrq-trigger"):
        if os.path.exists(f"{root}/proc/{entry}"):
            bind(f"{root}/proc/{entry}", f"{root}/proc/{entry}", read_only=True)
    mount("sysfs", f"{root}/sys", "sysfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC)
    # Its root is the cgroup this process started in (a cgroup namespace).
    mount("cgroup2", f"{root}/sys/fs/cgroup", "cgroup2", MS_NOSUID | MS_NODEV | MS_NOEXEC)
    make_dev(f"{root}/dev")
    # As switch_root does: the machine's root becomes /, the sandbox's
    # stays out of reach beneath it.
    os.chdir(root)
    mount(root, "/", None, MS_MOVE)
    os.chroot(".")
    os.chdir("/")


def main():
    plan = json.loads(sys.argv[1])
    if not built_for_starter(build, plan):
        return 1
    os.execve(plan["init"][0], plan["init"], plan["environment"])


if __name__ == "__main__":
    sys.exit(main())

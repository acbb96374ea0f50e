"""PID 1 of one sandbox: makes its mounts, brings lo up, then reaps forever.

Started by sandbox.py under `unshare --mount --net --pid --fork --mount-proc
--propagation private --kill-child`, with one argument (the mount plan as
JSON) and the write end of a pipe as descriptor 3. It writes "ready" there
once the sandbox can be entered, or the reason it could not get that far.

Mounts are made with mount(2) itself: util-linux `mount` in a fresh
namespace touches /run/mount on the host before /run is private.
"""
import ctypes
import fcntl
import json
import os
import signal
import socket
import struct
import sys

MS_RDONLY = 0x1
MS_NOSUID = 0x2
MS_NODEV = 0x4
MS_NOEXEC = 0x8
MS_REMOUNT = 0x20
MS_NOATIME = 0x400
MS_NODIRATIME = 0x800
MS_BIND = 0x1000
MS_REC = 0x4000
MS_PRIVATE = 1 << 18
MS_RELATIME = 1 << 21

# Per-mount flags a bind remount must repeat, or the kernel clears them.
KEPT_FLAGS = {
    "nosuid": MS_NOSUID, "nodev": MS_NODEV, "noexec": MS_NOEXEC,
    "noatime": MS_NOATIME, "nodiratime": MS_NODIRATIME, "relatime": MS_RELATIME,
}

libc = ctypes.CDLL(None, use_errno=True)
libc.mount.argtypes = [ctypes.c_char_p] * 3 + [ctypes.c_ulong, ctypes.c_char_p]


def mount(source, target, fstype, flags, data=None):
    def b(text):
        return None if text is None else os.fsencode(text)

    if libc.mount(b(source), b(target), b(fstype), flags, b(data)) != 0:
        err = ctypes.get_errno()
        raise OSError(err, f"mount {source} on {target} ({fstype}): {os.strerror(err)}")


def unescape(field):
    # mountinfo writes blanks and a few other bytes as \ooo.
    out, i = [], 0
    while i < len(field):
        if field[i] == "\\" and field[i + 1:i + 4].isdigit():
            out.append(chr(int(field[i + 1:i + 4], 8)))
            i += 4
        else:
            out.append(field[i])
            i += 1
    return "".join(out)


def mounts():
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            yield unescape(fields[4]), fields[5].split(",")


def remount_read_only(target, options):
    if "ro" in options:
        return
    flags = MS_REMOUNT | MS_BIND | MS_RDONLY
    for name in options:
        flags |= KEPT_FLAGS.get(name, 0)
    mount(None, target, None, flags)


def make_host_read_only(writable):
    for target, options in mounts():
        if target in writable or target == "/proc" or target.startswith("/proc/"):
            continue
        remount_read_only(target, options)


def bring_lo_up():
    SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        req = struct.pack("16sh", b"lo", 0)
        flags = struct.unpack("16sh", fcntl.ioctl(s, SIOCGIFFLAGS, req))[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sh", b"lo", flags | IFF_UP))


def build(plan):
    state = plan["state"]
    mount(None, "/", None, MS_REC | MS_PRIVATE)
    mount(state, state, None, MS_BIND | MS_REC)
    make_host_read_only({state})
    # Held open so a directory that a tmpfs is about to cover can be bound
    # back in place through its /proc/self/fd link.
    kept = {path: os.open(path, os.O_PATH | os.O_DIRECTORY) for path in plan["keep"]}
    for target, mode in plan["tmpfs"].items():
        mount("tmpfs", target, "tmpfs", MS_NOSUID | MS_NODEV, f"mode={mode}")
        for path, fd in kept.items():
            if path.startswith(target.rstrip("/") + "/"):
                os.makedirs(path, exist_ok=True)
                mount(f"/proc/self/fd/{fd}", path, None, MS_BIND | MS_REC)
    for fd in kept.values():
        os.close(fd)
    for source, target in plan["early_binds"]:
        mount(source, target, None, MS_BIND)
        mount(None, target, None, MS_REMOUNT | MS_BIND | MS_RDONLY)
    for target, (upper, work) in plan["overlays"].items():
        mount("overlay", target, "overlay", 0,
              f"lowerdir={target},upperdir={upper},workdir={work}")
    for source, target in plan["binds"]:
        mount(source, target, None, MS_BIND)
    bring_lo_up()


def built_for_starter(build, plan) -> bool:
    """Runs `build(plan)` and tells the starter, on descriptor 3, "ready" or
    why not; whether it is built."""
    with os.fdopen(3, "w") as ready:
        try:
            build(plan)
        except Exception as e:  # the starter shows the reason and gives up
            ready.write(f"failed: {e}\n")
            return False
        ready.write("ready\n")
    return True


def main():
    if not built_for_starter(build, json.loads(sys.argv[1])):
        return 1
    # Orphans of the namespace end up here; without reaping, an OpenVPN whose
    # starter has gone stays a zombie that still answers kill(pid, 0).
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGCHLD})
    while True:
        try:
            os.wait()
        except ChildProcessError:
            signal.sigwait({signal.SIGCHLD})


if __name__ == "__main__":
    sys.exit(main())

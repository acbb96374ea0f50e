"""Runs a command in its own process group in the foreground of the terminal
on standard input, takes the terminal back when it ends, and exits with its
status (a signal's number plus 128), as a job-control shell does.

Without this the command shares the terminal's foreground group with the
session leader, and when that ends the kernel sends SIGHUP to the group:
the OpenVPN that vanectl left running would restart on it.

Usage: launcher.py COMMAND [ARG...]
"""
import os
import signal
import sys


def main():
    command = sys.argv[1:]
    # As a login shell sets it; the modes of the files vanectl makes depend on it.
    os.umask(0o022)
    tty = 0 if os.isatty(0) else None
    # A background group that touches the terminal gets SIGTTOU, and so would
    # we when we take the terminal back.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        if tty is not None:
            os.tcsetpgrp(tty, os.getpgrp())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    # Both sides set the group, so whichever runs first, no race.
    try:
        os.setpgid(pid, pid)
    except (PermissionError, ProcessLookupError):
        pass
    if tty is not None:
        try:
            os.tcsetpgrp(tty, pid)
        except OSError:
            pass
    # Ctrl-C and friends reach the command's group; the launcher only waits.
    for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGTSTP):
        signal.signal(sig, signal.SIG_IGN)
    _, status = os.waitpid(pid, 0)
    if tty is not None:
        os.tcsetpgrp(tty, os.getpgrp())
    code = os.waitstatus_to_exitcode(status)
    return code if code >= 0 else 128 - code


if __name__ == "__main__":
    sys.exit(main())

"""Runs a command, writes the peak resident memory of its process tree (in
kilobytes) to a file, and exits with the command's status.

Usage: peak_rss.py OUT_FILE COMMAND [ARG...]
"""
import os
import sys


def main():
    out, command = sys.argv[1], sys.argv[2:]
    pid = os.fork()
    if pid == 0:
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    # The kernel folds each waited-for descendant's peak into its parent's,
    # so this is the largest process of the whole tree.
    _, status, usage = os.wait4(pid, 0)
    with open(out, "w") as f:
        f.write(f"{usage.ru_maxrss}\n")
    code = os.waitstatus_to_exitcode(status)
    return code if code >= 0 else 128 - code


if __name__ == "__main__":
    sys.exit(main())

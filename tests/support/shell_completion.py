"""What bash, zsh and fish offer after `vanectl`, asked as a user asks.

bash and zsh run interactively on a pseudo-terminal and get key strokes:
the list key (bash's possible-completions, M-?; zsh's list-choices, ^D) for
what is offered, Tab for what a line becomes. fish is asked through its own
`complete -C`, the engine behind its Tab.

Each shell starts without its start-up files and runs `setup` first: the
commands that make vanectl's completion available, either from a file of
the checkout or as an installed system provides it. `prefix` runs the shell
somewhere else (inside a throwaway system, say). `home` is the shell's
home directory, where it may write: fish makes its directories there even
when it reads no start-up file.
"""
from __future__ import annotations

import re
import shlex
import subprocess

import pexpect

PROMPT = "<ready> "
ANSI = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][0-9A-Za-z]|\x07|\x08")
PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"


def environment(home: str) -> dict:
    return {"TERM": "dumb", "PATH": PATH, "HOME": home, "LANG": "C.UTF-8",
            "HISTFILE": "/dev/null"}


def parse_offer(line: str) -> tuple[str, str | None]:
    """ "word" or "word -- description", as the shells list them."""
    word, _, description = line.partition(" -- ")
    return word.strip(), description.strip() if description else None


def parse_offers(line: str) -> list[tuple[str, str | None]]:
    """The offers of one listed line: zsh sets words without a description
    side by side in columns."""
    if " -- " in line:
        return [parse_offer(line)]
    return [(word, None) for word in re.split(r"\s{2,}", line.strip())]


class InteractiveShell:
    """bash or zsh on a pseudo-terminal of its own, 200 columns wide."""

    KINDS = {
        "bash": (["bash", "--norc", "--noprofile", "-i"], "\x1b?",
                 # One match a line, never a question before the list.
                 ["bind 'set completion-display-width 0'",
                  "bind 'set completion-query-items 0'", "bind 'set page-completions off'"]),
        "zsh": (["zsh", "-f", "-i"], "\x04", []),
    }

    def __init__(self, kind: str, setup: list[str], home: str, prefix: list[str] = ()):
        argv, self.list_key, settings = self.KINDS[kind]
        argv = [*prefix, *argv]
        self.child = pexpect.spawn(argv[0], argv[1:], env=environment(home), encoding="utf-8",
                                   codec_errors="replace", dimensions=(50, 200), timeout=30)
        self.markers = 0
        for command in [f"PS1='{PROMPT}'", *setup, *settings]:
            self.child.sendline(command)
            self._settle()

    def __enter__(self) -> "InteractiveShell":
        return self

    def __exit__(self, *exc):
        self.child.close(force=True)

    def _settle(self) -> str:
        """Empties the command line and runs a marker command; returns all
        the shell wrote before the marker's output."""
        self.markers += 1
        marker = f"marker-{self.markers}"
        self.child.send("\x15")  # kill the line: both shells, emacs key map
        # Quoted, so that the echo of the typed command does not match.
        self.child.sendline(f"echo 'marker'-{self.markers}")
        self.child.expect(f"\n{re.escape(marker)}\r\n")
        before = self.child.before
        self.child.expect_exact(PROMPT)
        return before

    def offered(self, line: str) -> list[tuple[str, str | None]]:
        """What the shell lists for `line`, the cursor at its end."""
        self.child.send(line + self.list_key)
        text = self._settle()
        listed = []
        # The echo of the typed line, then the list, then the prompt again.
        for raw in text.split("\n")[1:]:
            clean = ANSI.sub("", raw).replace("\r", "").rstrip()
            if PROMPT in clean:
                break
            if clean:
                listed.extend(parse_offers(clean))
        return listed

    def completed(self, line: str) -> str:
        """The command line after typing `line` and pressing Tab."""
        # Tab, then "echo LINE:" put in front of whatever the line became.
        self.child.send(line + "\t" + "\x01" + "echo LINE:" + "\x05" + "\r")
        self.child.expect(r"\nLINE:([^\r\n]*)\r\n")
        result = self.child.match.group(1)
        self._settle()
        return result


def fish_offered(line: str, setup: list[str], home: str, prefix: list[str] = (),
                 start_up_files: bool = False) -> list[tuple[str, str | None]]:
    """What fish's completion offers for `line`, the cursor at its end. With
    `start_up_files`, fish starts as a user's fish does, completion search
    path and all; otherwise it knows no completion but what `setup` loads."""
    script = "\n".join([*setup, f"complete -C {shlex.quote(line)}"])
    options = [] if start_up_files else ["--no-config"]
    run = subprocess.run([*prefix, "fish", *options, "-c", script], env=environment(home),
                         capture_output=True, text=True, timeout=60, check=True)
    assert run.stderr == ""
    return [parse_offer(entry.replace("\t", " -- ", 1)) for entry in run.stdout.splitlines()]


def startup_output(argv: list[str], home: str) -> str:
    """All that an interactive shell started with `argv` printed on its
    terminal until it ended."""
    child = pexpect.spawn(argv[0], argv[1:], env=environment(home), encoding="utf-8",
                          codec_errors="replace", dimensions=(50, 200), timeout=30)
    output = child.read()
    child.close()
    assert child.exitstatus == 0, output
    return output.replace("\r", "")

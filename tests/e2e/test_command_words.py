"""One list of commands: the words that `vanectl help` prints are the
commands of the manual page and what each shell completes after `vanectl`,
where the zsh and fish completions show the help text's descriptions too.
The completion scripts load quietly in a shell without its completion
system."""
import re
import sys

import pytest

from dialogue import CONSENT
from sandbox import REPO, Sandbox

sys.path.insert(0, str(REPO / "tests/support"))
from shell_completion import InteractiveShell, fish_offered, startup_output  # noqa: E402

COMPLETION = REPO / "completion"
MANUAL = REPO / "doc/vanectl.8.in"


@pytest.fixture(scope="module")
def help_commands(ca) -> list[tuple[str, str]]:
    """(word, description) of each command, as `vanectl help` lists them."""
    with Sandbox(ca) as box:
        term = box.spawn("help")
        term.answer(CONSENT, "NO")
        code, lines = term.finish()
    assert code == 0
    commands = [match.groups() for line in lines
                if (match := re.fullmatch(r"vanectl (\S+) - (.+)", line))]
    assert commands, lines
    return sorted(commands)


def manual_commands() -> list[str]:
    """The command word of each item of the manual page's COMMANDS."""
    text = MANUAL.read_text()
    section = re.search(r"^\.Sh COMMANDS\n(.*?)^\.Sh ", text, re.S | re.M)
    assert section, "no COMMANDS section"
    return re.findall(r"^\.It Cm (\S+)", section.group(1), re.M)


def test_manual_page_describes_each_command(help_commands):
    assert sorted(manual_commands()) == [word for word, _ in help_commands]


COMPINIT = ["autoload -U compinit", "compinit -u -D"]
# How a user gets the completion of the checkout's files into each shell.
SHELLS = {
    "bash": ("bash", [f"source {COMPLETION}/vanectl.bash"]),
    "zsh": ("zsh", [f"fpath=({COMPLETION} $fpath)", *COMPINIT]),
    "zsh, sourced after compinit": ("zsh", [*COMPINIT, f"source {COMPLETION}/_vanectl"]),
    "fish": ("fish", [f"source {COMPLETION}/vanectl.fish"]),
}
# The lines that offer nothing come last: after bash has rung its bell for
# two lists in a row, its next list key completes the word instead.
LINES = ["vanectl ", "vanectl st", "vanectl status -", "vanectl connect ", "vanectl multi n", "vanectl status ",
         "vanectl help -", "vanectl connect de-fra "]


def offers(shell: str, setup: list[str], home: str) -> dict[str, list[tuple[str, str | None]]]:
    if shell == "fish":
        return {line: sorted(fish_offered(line, setup, home)) for line in LINES}
    with InteractiveShell(shell, setup, home) as interactive:
        return {line: sorted(interactive.offered(line)) for line in LINES}


@pytest.mark.parametrize("how", SHELLS)
def test_completion_offers_the_command_words(help_commands, how, tmp_path):
    shell, setup = SHELLS[how]
    # Locations connected to before: their configurations' directories.
    for location in ("de-fra", "nl-ams"):
        (tmp_path / ".ostrevane/configs" / location).mkdir(parents=True)
    offered = offers(shell, setup, str(tmp_path))
    if shell == "bash":  # bash lists the words alone
        assert offered["vanectl "] == [(word, None) for word, _ in help_commands]
    else:
        assert offered["vanectl "] == help_commands
    assert [word for word, _ in offered["vanectl st"]] == ["status"]
    # vanectl ignores whatever follows the command word: nothing is offered.
    assert offered["vanectl status "] == []
    assert offered["vanectl help -"] == []
    assert [word for word, _ in offered["vanectl status -"]] == ["--json"]
    assert [word for word, _ in offered["vanectl connect "]] == ["de-fra", "nl-ams"]
    assert [word for word, _ in offered["vanectl multi n"]] == ["nl-ams"]
    assert offered["vanectl connect de-fra "] == []


@pytest.mark.parametrize("argv", [
    ["bash", "--norc", "--noprofile", "-i", "-c", f"source {COMPLETION}/vanectl.bash"],
    ["zsh", "-f", "-i", "-c", f"source {COMPLETION}/_vanectl"],
    ["fish", "--no-config", "-i", "-c",
     f"set fish_function_path; set fish_complete_path; source {COMPLETION}/vanectl.fish"],
], ids=["bash without bash-completion", "zsh without compinit", "fish without its functions"])
def test_completion_loads_quietly_without_a_completion_system(argv, tmp_path):
    assert startup_output(argv, str(tmp_path)) == ""

"""`make demo`: vanectl against a stand-in of the whole service, on this machine.

Starts a sandbox (see sandbox.py) with the test API service, an NTP server and
OpenVPN servers, runs the connection wizard on your terminal, then
`vanectl status` and `vanectl down`, and removes everything again. Nothing
outside the sandbox is touched and no traffic leaves the machine.
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from resolver_machines import ResolvconfMachine  # noqa: E402
from sandbox import BINARY, DEMO, Sandbox, require_root, throwaway_ca  # noqa: E402


def say(text: str):
    print(f"\033[1m{text}\033[0m" if sys.stdout.isatty() else text, flush=True)


def main() -> int:
    require_root()
    if not BINARY.is_file():
        sys.exit(f"no vanectl at {BINARY}: run `make release` first")
    # Name lookups follow the tunnel there: resolvconf and OpenVPN's script,
    # and a DNS server that the VPN servers push.
    with throwaway_ca() as ca, Sandbox(ca, machine=ResolvconfMachine()) as box:
        box.start_ntp()
        box.start_world(push_dns=True)
        say("A stand-in Ostrevane service is running in a sandbox. Sign in with")
        say(f"    e-mail:           {DEMO.email}")
        say(f"    password:         {DEMO.password}")
        say(f"    one-time code:    {DEMO.otp}")
        say("Any location works; its OpenVPN server runs in the sandbox too.\n")
        say("What vanectl asks on the way:")
        say("  - First, whether error reports may be sent: Enter allows them (here they")
        say("    reach only the sandbox's collector), NO refuses. Every user's first run")
        say("    asks this, even of `vanectl help` or `vanectl version`, and a user who")
        say("    cannot store the answer is asked on every run.")
        say("  - The locations are numbered from 0: type the number, then Enter.")
        say("  - In the connection-type menu, the line \"1 selected\" announces the")
        say("    default: Enter alone takes UDP.\n")
        say("$ vanectl")
        wizard = box.interactive()
        say("\n$ vanectl status")
        box.interactive("status")
        say("\n$ vanectl down")
        down = box.interactive("down")
    say("\nDemo over: the sandbox and everything in it are gone.")
    return wizard or down


if __name__ == "__main__":
    sys.exit(main())

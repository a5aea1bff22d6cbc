"""Keeping wine quick and usable for many short runs of a Windows program.

A wine process that finds no wineserver starts one, and the server and the
services it boots keep that process's standard descriptors open. A test that
reads the program's output through a pipe then waits for the server to go
idle and quit, seconds after every run, and the next run boots it all again.
So a persistent server is started first and booted with no descriptors of
ours; the runs then only connect to it.

The unprivileged user needs a wine prefix of its own, beside the one the
build uses.
"""

import os
import subprocess
import tempfile

NOBODY = 65534
SETPRIV_NOBODY = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"]

# Seconds the server stays after its last client: longer than any gap
# between two runs of the tests.
LINGER = 60


def _split(emulator):
    """(environment settings, wine loader) of an emulator command.

    The loader is wine itself or a launcher script named after it.
    """
    settings = [part for part in emulator if "=" in part]
    loaders = [part for part in emulator
               if "=" not in part and os.path.basename(part).startswith("wine")]
    return settings, (loaders[-1] if loaders else None)


def _server(settings, loader):
    """The wineserver the loader connects to: named by WINESERVER, else beside it."""
    named = [s.split("=", 1)[1] for s in settings if s.startswith("WINESERVER=")]
    return named[-1] if named else os.path.join(os.path.dirname(loader), "wineserver")


def is_wine(emulator) -> bool:
    return _split(emulator)[1] is not None


def is_emulated_wine32(emulator) -> bool:
    """The 32-bit wine through the launcher, under qemu's i386 emulation."""
    return any(part.endswith("wine32-launcher.sh") for part in emulator)


def nobody_emulator(emulator):
    """The emulator command with a prefix and home of the unprivileged user."""
    settings, loader = _split(emulator)
    prefix = next((s.split("=", 1)[1] for s in settings if s.startswith("WINEPREFIX=")), None)
    home = (prefix.rstrip("/") + "-nobody" if prefix
            else os.path.join(tempfile.gettempdir(), "kelmora-cli-wine-nobody"))
    if not os.path.isdir(home):
        os.makedirs(home)
        os.chown(home, NOBODY, NOBODY)
    kept = [s for s in settings if not s.startswith(("WINEPREFIX=", "HOME="))]
    return ["env"] + kept + [f"HOME={home}", f"WINEPREFIX={home}/prefix", loader]


class Servers:
    """Makes sure a wineserver that outlives the runs is up, per user and prefix."""

    def ensure(self, emulator, as_nobody: bool, warmup_program: str):
        settings, loader = _split(emulator)
        if loader is None:
            return
        user = SETPRIV_NOBODY if as_nobody else []
        server = user + ["env"] + settings + [_server(settings, loader), f"-p{LINGER}"]
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, cwd=tempfile.gettempdir())
        for _ in range(3):
            started = subprocess.run(server, **quiet, timeout=60).returncode
            if started == 2:  # one is running already
                return
            # A new server, or none because the prefix does not exist yet:
            # one run with no descriptors of ours boots (or creates) it all.
            subprocess.run(user + list(emulator) + [warmup_program], **quiet, timeout=600)
            if started == 0:
                return
            subprocess.run(server[:-1] + ["-w"], **quiet, timeout=60)

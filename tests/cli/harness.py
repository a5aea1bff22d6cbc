"""Running the built program as a user would, and checking what it leaves.

One place knows how to start the program (natively, under an emulator, as
another user, with limits), what the console must read, and how the
platforms differ in paths and operating-system texts.
"""

import dataclasses
import errno
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import tempfile
import unittest
from typing import Callable, Optional, Sequence

import decoder
import wine

BANNER = "Kelmora-Snapshot-Enkoder v1.1 // https://kelmora.example // 10. Dezember 2016"
SUCCESS = "Erfolgreich kodiert!"
READ_ERROR = "EReadError: Stream-Lesefehler"
WRITE_ERROR = "EWriteError: Stream-Schreibfehler"
STREAM_ERROR = "EStreamError: Expandieren des Speicher-Stream wegen Speichermangel nicht möglich"
OUT_OF_MEMORY = "EOutOfMemory: Zu wenig Arbeitsspeicher"

# The unprivileged user for the cases that root would pass through.
NOBODY = wine.NOBODY


def count_line(count: int) -> str:
    return f"{count} Bytes am Ende entfernt"


def open_failure(full_path: str, os_text: str) -> str:
    return f"EFOpenError: Datei {full_path} kann nicht geöffnet werden. {os_text}"


def create_failure(full_path: str, os_text: str) -> str:
    return f'EFCreateError: Datei "{full_path}" kann nicht erstellt werden. {os_text}'


def trimmed(text: str) -> str:
    """A system text as failure messages quote it: no trailing period or blanks."""
    while text and (text[-1] == "." or ord(text[-1]) <= 0x20):
        text = text[:-1]
    return text


# What the systems say for each fault, trailing period removed. Linux texts
# come from the C library through Python, independently of the tool; wine's
# are those its FormatMessageW gives in its English default.
_LINUX_TEXTS = {
    "missing": errno.ENOENT,
    "no_name": errno.ENOENT,
    "missing_folder": errno.ENOENT,
    "folder_input": errno.EISDIR,
    "denied": errno.EACCES,
    "folder_output": errno.EISDIR,
}
_WINDOWS_TEXTS = {
    "missing": "File not found",
    "missing_folder": "Path not found",
    "no_name": "Path not found",
    "folder_input": "Access denied",
    "denied": "Access denied",
    "folder_output": "Access denied",
    "sharing": "Sharing violation",
}


@dataclasses.dataclass
class Config:
    program: str
    platform: str  # "linux" or "windows"
    key: bytes
    emulator: list
    sanitized: bool
    helper: Optional[str]  # the Windows helper program, or None
    console_encoding: str = "utf-8"
    # Built without the Linux-only metadata calls: every existing output is
    # then written in place, never replaced by a renamed new file.
    posix_fallbacks: bool = False
    decoder: Optional[str] = None  # KelmoraDec, when it was built

    @property
    def windows(self) -> bool:
        return self.platform == "windows"

    @property
    def module_name(self) -> str:
        return os.path.basename(self.program)


CONFIG: Optional[Config] = None
SERVERS = wine.Servers()


def load_key(path: str) -> bytes:
    with open(path, encoding="ascii") as f:
        key = bytes.fromhex(f.read().strip())
    if len(key) != 39 or any(b < 0x21 or b > 0x7E for b in key):
        raise SystemExit(f"{path}: not a valid 39-byte key")
    return key


@dataclasses.dataclass
class RunResult:
    args: list
    returncode: int
    stdout: bytes
    stderr: bytes

    def describe(self) -> str:
        return (f"command: {self.args!r}\nexit status: {self.returncode}\n"
                f"stdout: {self.stdout!r}\nstderr: {self.stderr!r}")


# Under qemu's i386 emulation, wine's own helper processes (its driver host
# among them) now and then crash while the program runs, and say so on the
# standard error they share with it; WINEDEBUG=-all does not hide it. The
# program's result is not touched by it, so these lines, and only these, are
# not counted as the program's own.
EMULATOR_NOISE = re.compile(
    rb"^(?:qemu: uncaught target signal .*|wine: Unhandled .*|wine client error:.*"
    rb"|\*\*\* stack smashing detected \*\*\*: terminated)\n",
    re.MULTILINE)


def without_emulator_noise(stderr: Optional[bytes], emulator: list) -> bytes:
    stderr = stderr or b""
    if not wine.is_emulated_wine32(emulator):
        return stderr
    return EMULATOR_NOISE.sub(b"", stderr)


def bytes_diff(expected: bytes, actual: bytes) -> str:
    """Expected and actual bytes line by line, and where they first part."""
    out = []
    exp_lines = expected.splitlines(keepends=True)
    act_lines = actual.splitlines(keepends=True)
    for i in range(max(len(exp_lines), len(act_lines))):
        e = exp_lines[i] if i < len(exp_lines) else None
        a = act_lines[i] if i < len(act_lines) else None
        mark = "  " if e == a else "!="
        out.append(f"{mark} line {i + 1}\n     expected: {e!r}\n     actual:   {a!r}")
    first = next((i for i in range(min(len(expected), len(actual))) if expected[i] != actual[i]),
                 min(len(expected), len(actual)))
    lo = max(first - 8, 0)
    out.append(f"first difference at byte {first} (expected {len(expected)} bytes, "
               f"got {len(actual)})\n     expected: {expected[lo:first + 16].hex(' ')}\n"
               f"     actual:   {actual[lo:first + 16].hex(' ')}")
    return "\n".join(out)


def snapshot(folder: str) -> dict:
    """Every entry under folder with its kind, mode and content."""
    entries = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            info = os.lstat(path)
            content = None
            if stat.S_ISREG(info.st_mode) and info.st_size < (1 << 24):
                try:
                    with open(path, "rb") as f:
                        content = f.read()
                except PermissionError:
                    # A file a test made unreadable, seen by a user without
                    # the right to read it anyway: its size and mode still tell.
                    content = ("unreadable", info.st_size)
            elif stat.S_ISREG(info.st_mode):
                content = ("large", info.st_size)
            entries[os.path.relpath(path, folder)] = (stat.S_IFMT(info.st_mode),
                                                      stat.S_IMODE(info.st_mode), content)
    return entries


def write_setting(setting: str, value) -> None:
    with open(setting, "w") as f:
        f.write(str(value))


class CliTestCase(unittest.TestCase):
    """A fresh folder per test, the program runner, and the console checks."""

    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.config = CONFIG
        cls.windows = CONFIG.windows
        cls.encoding = CONFIG.console_encoding

    def setUp(self):
        # Reachable by the unprivileged user, for the cases that need one.
        self.work = tempfile.mkdtemp(prefix="kelmora-cli-")
        os.chmod(self.work, 0o755)
        self.addCleanup(self._remove_work)

    def _remove_work(self):
        for root, dirs, _ in os.walk(self.work):
            for name in dirs:
                os.chmod(os.path.join(root, name), 0o755)
        shutil.rmtree(self.work, ignore_errors=True)

    # ---- files -------------------------------------------------------------

    def hold_kernel_setting(self, setting: str) -> Optional[str]:
        """Lets the test change a /proc/sys setting and puts its value back
        after it; the reason when it cannot be written here, else None."""
        try:
            with open(setting) as f:
                old = f.read().strip()
            write_setting(setting, old)
        except OSError as error:
            return error.strerror
        self.addCleanup(write_setting, setting, old)
        return None

    def path(self, *parts) -> str:
        return os.path.join(self.work, *parts)

    def write(self, name, content: bytes, mode: Optional[int] = None) -> str:
        path = os.path.join(os.fsencode(self.work), os.fsencode(name))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        if mode is not None:
            os.chmod(path, mode)
        return os.fsdecode(path)

    def program_path(self, path: str) -> str:
        """An absolute path as the program takes it on its platform."""
        if self.windows:
            return "Z:" + path.replace("/", "\\")
        return path

    def full_path(self, relative: str) -> str:
        """The full path the program shows for a name relative to self.work."""
        if self.windows:
            return self.program_path(os.path.normpath(os.path.join(self.work, relative)))
        return os.path.normpath(os.path.join(self.work, relative))

    def native_name(self, relative: str) -> str:
        """A relative name with the platform's separator."""
        return relative.replace("/", "\\") if self.windows else relative

    def os_text(self, fault: str) -> str:
        if self.windows:
            return _WINDOWS_TEXTS[fault]
        return trimmed(os.strerror(_LINUX_TEXTS[fault]))

    # ---- running -----------------------------------------------------------

    def run_program(self, args: Sequence, *, cwd: Optional[str] = None, stdin=None,
                    stdout=subprocess.PIPE, env: Optional[dict] = None,
                    limits: Sequence = (), ignored_signals: Sequence = (),
                    umask: Optional[int] = None,
                    as_nobody: bool = False, hold: Optional[tuple] = None,
                    without: Optional[str] = None, tracer: Sequence = (),
                    timeout: float = 120, program: Optional[str] = None) -> RunResult:
        """Runs the program with args; stdin defaults to an empty input.

        limits: (resource, value) pairs set in the child; ignored_signals:
        signals the child starts with ignored; hold: (mode, path) of a file
        that another program keeps open meanwhile (Windows); without: "stdin"
        or "stdout", a standard channel the program starts without;
        as_nobody: run as the unprivileged user; tracer: a command that runs
        the program under it (strace with fault injection); program: another
        program of the build than the one under test (KelmoraDec).
        """
        executable = program or self.config.program
        program = [executable]
        close_fds = []
        if hold is not None:
            mode, held = hold
            program = self.helper_command("hold", mode, held)
        if without is not None:
            if self.windows:
                program = self.helper_command("without", without)
            else:
                close_fds = [{"stdin": 0, "stdout": 1}[without]]
        emulator = list(self.config.emulator)
        user = []
        # A developer's own run is unprivileged already: the test's point,
        # that the system's rights apply, holds for that user too.
        as_nobody = as_nobody and os.geteuid() == 0
        if as_nobody:
            user = wine.SETPRIV_NOBODY
            if wine.is_wine(emulator):
                emulator = wine.nobody_emulator(emulator)
        if wine.is_wine(emulator):
            SERVERS.ensure(emulator, as_nobody, executable)
        command = user + list(tracer) + emulator + program + list(args)

        child_env = program_environment(env)

        preexec: Optional[Callable] = None
        if limits or ignored_signals or close_fds or umask is not None:
            def preexec():
                for number in ignored_signals:
                    signal.signal(number, signal.SIG_IGN)
                for which, value in limits:
                    resource.setrlimit(which, (value, value))
                for fd in close_fds:
                    os.close(fd)
                if umask is not None:
                    os.umask(umask)

        if stdin is None:
            stdin = subprocess.DEVNULL
        completed = subprocess.run(command, cwd=cwd or self.work, stdin=stdin, stdout=stdout,
                                   stderr=subprocess.PIPE, env=child_env, preexec_fn=preexec,
                                   timeout=timeout)
        return RunResult(command, completed.returncode, completed.stdout or b"",
                         without_emulator_noise(completed.stderr, emulator))

    def helper_command(self, *arguments) -> list:
        """The Windows helper that starts the program in a state set up for it."""
        if self.config.helper is None:
            self.skipTest("no Windows helper program given (--windows-helper)")
        return [self.config.helper, *arguments, self.program_path(self.config.program)]

    # ---- checks ------------------------------------------------------------

    def console_bytes(self, lines: Sequence[str]) -> bytes:
        return b"".join(line.encode(self.encoding, errors="replace") + b"\r\n" for line in lines)

    def assertBytes(self, expected: bytes, actual: bytes, what: str, result: RunResult = None):
        if expected != actual:
            context = "\n" + result.describe() if result is not None else ""
            self.fail(f"{what} differs\n{bytes_diff(expected, actual)}{context}")

    def assertConsole(self, result: RunResult, lines: Sequence[str], exit_status: int,
                      stdout: Optional[bytes] = None):
        """Exact console bytes, nothing on stderr, and the exit status."""
        expected = self.console_bytes(lines)
        self.assertBytes(expected, result.stdout if stdout is None else stdout,
                         "standard output", result)
        self.assertBytes(b"", result.stderr, "standard error", result)
        self.assertEqual(exit_status, result.returncode, result.describe())

    def assertLastResortReport(self, result: RunResult, kind: str, *messages: str):
        """The report of a failure that escaped, with one of messages: on
        standard error only, and exit status 1."""
        module = re.escape(self.config.module_name.encode())
        texts = b"|".join(re.escape(m.encode("ascii") + (b"" if m.endswith(".") else b"."))
                          for m in messages)
        pattern = (rb"\AException " + kind.encode() + rb" in Modul " + module +
                   rb" bei [0-9A-F]{8}\.\r\n(?:" + texts + rb")\r\n\Z")
        self.assertRegex(result.stderr, pattern, result.describe())
        self.assertEqual(1, result.returncode, result.describe())

    def assertEncoded(self, output_path: str, payload: bytes):
        problem = decoder.check_output(read_bytes(output_path), payload, self.config.key)
        if problem:
            self.fail(f"{output_path}: {problem}")

    def assertUnchanged(self, before: dict, allow_new: Sequence[str] = ()):
        """The folder holds what it held, plus only the named new entries."""
        after = snapshot(self.work)
        for name in allow_new:
            after.pop(name, None)
        self.assertEqual(sorted(before), sorted(after), "entries in the folder")
        for name, entry in before.items():
            self.assertEqual(entry, after[name], f"{name} was changed")


def program_environment(extra: Optional[dict] = None) -> dict:
    """The environment of every run: one locale, set explicitly."""
    env = dict(os.environ)
    for name in ("LANG", "LANGUAGE", "LC_CTYPE", "LC_MESSAGES"):
        env.pop(name, None)
    # UTF-8 console text and English system texts on Linux. Under wine the
    # English default locale, whose ANSI code page is 1252, and UTF-8 for
    # turning the arguments into UTF-16.
    env["LC_ALL"] = "C.UTF-8"
    env.update(extra or {})
    return env


def read_bytes(path) -> bytes:
    with open(path, "rb") as f:
        return f.read()

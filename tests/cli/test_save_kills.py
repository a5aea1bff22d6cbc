"""Saves killed part of the way, and temporary names taken ahead of a save.

An output with other hard links is written in place: its old content goes to
a backup file beside it first, then its bytes are overwritten, then the
backup goes. SIGKILL cannot be caught, so whatever moment it comes at, the
output must hold its old or its new content, or the backup its whole old
content; and a backup left beside a good output must never hold anything but
the old content, or putting it back as the README says would destroy data.

The rename route's temporary file takes a name nobody can guess, so a user
who makes the names of a predictable scheme in a shared folder cannot stop a
save there.
"""

import base64
import dataclasses
import os
import random
import re
import shutil
import signal
import subprocess
import time
import zlib
from typing import Callable, Optional

import decoder
import harness
from harness import BANNER, NOBODY, SUCCESS, CliTestCase, count_line
from test_decoder import DECODED, payload_line
from test_encoding import random_payload

# Big enough that the backup and the overwrite each take a while on a disk;
# the encoder's input small enough that deflating it, nine times over, stays
# within seconds.
ENCODER_PAYLOAD_SIZE = 8_388_606  # a multiple of 3: no Base64 padding
ENCODER_OLD_SIZE = 24 << 20  # larger than the new output: the save must cut it
DECODER_OLD_SIZE = 8 << 20  # smaller than the payload: the save must grow it
# 40 repeats of the key's 39 bytes and of a line's 45 bytes: the text repeats
# every 31,720 bytes, within deflate's window, so the input is quick to make
# and to inflate while the payload the decoder writes stays 32 MiB.
DECODER_BLOCK = 23_400
DECODER_BLOCKS = 1_433

# How long a run may take before the test gives up on it.
RUN_TIMEOUT = 120


def scrambled(payload: bytes, key: bytes) -> bytes:
    """decoder.scramble, a stride at a time: the same sums, quick enough for MiBs."""
    out = bytearray(len(payload))
    for i, key_byte in enumerate(key):
        table = bytes((b + key_byte) & 0xFF for b in range(256))
        out[i::len(key)] = payload[i::len(key)].translate(table)
    return bytes(out)


def quick_output(payload: bytes, key: bytes) -> bytes:
    """The one valid output for a payload whose size is a multiple of 3.

    Without padding the text is plain 60-character lines and one more line
    feed; decoder.line_text builds the same a group at a time, too slowly
    for tens of MiB.
    """
    assert len(payload) % 3 == 0
    text = base64.b64encode(scrambled(payload, key))
    whole = len(text) - len(text) % 60
    lines = [text[i:i + 60] + b"\n" for i in range(0, whole, 60)]
    lines.append(text[whole:] + b"\n")
    return zlib.compress(b"".join(lines), -1)


def encoded_output(payload: bytes, key: bytes) -> bytes:
    """quick_output, once the independent reader has taken two samples of it:
    one that ends with a whole line, one that ends part of the way."""
    for size in (4500, 4530):
        problem = decoder.check_output(quick_output(payload[:size], key), payload[:size], key)
        if problem:
            raise AssertionError(f"the quick encoding disagrees with decoder.py: {problem}")
    return quick_output(payload, key)


TEMPORARY = re.compile(r"\.kelmora-[a-z0-9]{16}\.tmp\Z")


def backup_prefix(output_name: str) -> str:
    return f".{output_name}.kelmora-backup-"


def backup_pattern(output_name: str) -> re.Pattern:
    return re.compile(re.escape(backup_prefix(output_name)) + r"[a-z0-9]{16}\Z")


def first_difference(expected: bytes, actual: bytes) -> int:
    size = min(len(expected), len(actual))
    if expected[:size] == actual[:size]:
        return size
    low, high = 0, size  # the first difference lies in [low, high)
    while high - low > 1:
        middle = (low + high) // 2
        if expected[low:middle] != actual[low:middle]:
            high = middle
        else:
            low = middle
    return low


@dataclasses.dataclass
class SmallSave:
    """A quick save of a small payload into folder, by either program."""
    program: str  # "encoder" or "decoder"
    command: list
    output: str
    console: list

    def check_output(self, test: CliTestCase, payload: bytes, result: harness.RunResult):
        if self.program == "encoder":
            test.assertEncoded(self.output, payload)
        else:
            test.assertBytes(payload, harness.read_bytes(self.output), "decoded file", result)


def small_save(config: harness.Config, program: str, folder: str, payload: bytes,
               encoded: str, force: bool = True) -> SmallSave:
    """program: "encoder" (input in folder, written beside it) or "decoder"
    (encoded, the payload's output file, decoded into folder)."""
    if program == "encoder":
        source = os.path.join(folder, "in.bin")
        with open(source, "wb") as f:
            f.write(payload)
        # The tool keeps exactly this payload: no mark, no line end to cut.
        return SmallSave(program, [config.program, source], source + ".zlib",
                         [BANNER, count_line(0), SUCCESS])
    output = os.path.join(folder, "out.bin")
    return SmallSave(program, [config.decoder, *(["-f"] if force else []), "-o", output,
                               encoded], output, [payload_line(len(payload)), DECODED])


@dataclasses.dataclass
class Layout:
    """One in-place save: what to run, and the output with its two names."""
    folder: str
    output: str  # the output's name in folder
    second: str  # its other hard link there
    old: bytes
    args: list
    program: str
    inputs: tuple = ()  # the run's input files in folder

    @property
    def output_path(self) -> str:
        return os.path.join(self.folder, self.output)


@dataclasses.dataclass
class Moment:
    label: str
    # The Watch method that tells when the save has reached the moment; None
    # to kill at once.
    reached: Optional[str]
    delay: float = 0.0  # seconds from then to the kill


MOMENTS = [
    Moment("right after the start, before the save begins", None),
    Moment("as the backup file appears", "backup_appeared"),
    Moment("as the backup file reaches the old size", "backup_full"),
    Moment("as the output's first bytes change", "output_changed"),
    Moment("5 ms after the output's first bytes change", "output_changed", 0.005),
    Moment("20 ms after the backup file appears", "backup_appeared", 0.020),
    Moment("50 ms after the backup file appears", "backup_appeared", 0.050),
    Moment("100 ms after the backup file appears", "backup_appeared", 0.100),
    Moment("200 ms after the backup file appears", "backup_appeared", 0.200),
]


class Watch:
    """What can be seen of a running in-place save from outside."""

    def __init__(self, layout: Layout, fd: int):
        self.folder = layout.folder
        self.prefix = backup_prefix(layout.output)
        self.old_size = len(layout.old)
        self.head = layout.old[:4096]
        self.fd = fd  # the output, open for reading

    def backup(self) -> Optional[str]:
        for name in os.listdir(self.folder):
            if name.startswith(self.prefix):
                return os.path.join(self.folder, name)
        return None

    def backup_appeared(self) -> bool:
        return self.backup() is not None

    def backup_full(self) -> bool:
        found = self.backup()
        try:
            return found is not None and os.stat(found).st_size >= self.old_size
        except FileNotFoundError:
            return False

    def output_changed(self) -> bool:
        return os.pread(self.fd, len(self.head), 0) != self.head


class SaveKillTest(CliTestCase):

    def setUp(self):
        super().setUp()
        if self.windows:
            self.skipTest("hard links, SIGKILL and the POSIX save routes")
        # The spool and any backup that cannot lie beside the output go here,
        # not into the machine's /tmp.
        self.temporary = self.path("tmp")
        os.makedirs(self.temporary)
        os.chmod(self.temporary, 0o1777)

    # ---- the runs ------------------------------------------------------------

    def encoder_layouts(self):
        payload = random_payload(21, ENCODER_PAYLOAD_SIZE)
        # The tool keeps exactly this payload: no mark, no line end to cut.
        source = self.write("source.bin", payload)
        old = random.Random(22).randbytes(ENCODER_OLD_SIZE)
        expected = encoded_output(payload, self.config.key)

        def layout(folder):
            os.link(source, os.path.join(folder, "in.bin"))
            return Layout(folder, "in.bin.zlib", "second.zlib", old,
                          [os.path.join(folder, "in.bin")], self.config.program, ("in.bin",))
        return layout, expected

    def decoder_layouts(self):
        if self.config.decoder is None:
            self.skipTest("no --decoder given")
        payload = random_payload(31, DECODER_BLOCK) * DECODER_BLOCKS
        source = self.write("big.zlib", encoded_output(payload, self.config.key))
        old = random.Random(32).randbytes(DECODER_OLD_SIZE)

        def layout(folder):
            output = os.path.join(folder, "out.bin")
            return Layout(folder, "out.bin", "second.bin", old, ["-f", "-o", output, source],
                          self.config.decoder)
        return layout, payload

    def prepare(self, make_layout, label: str) -> Layout:
        folder = self.path(label)
        os.makedirs(folder)
        layout = make_layout(folder)
        with open(layout.output_path, "wb") as f:
            f.write(layout.old)
        os.link(layout.output_path, os.path.join(folder, layout.second))
        return layout

    def kill_at(self, layout: Layout, moment: Moment) -> harness.RunResult:
        """Runs the save and kills it at moment, unless it ended before."""
        command = self.config.emulator + [layout.program] + layout.args
        fd = os.open(layout.output_path, os.O_RDONLY)
        try:
            watch = Watch(layout, fd)
            process = subprocess.Popen(command, cwd=layout.folder, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       env=harness.program_environment(
                                           {"TMPDIR": self.temporary}))
            try:
                if moment.reached is not None:
                    self.wait_for(process, getattr(watch, moment.reached), moment.label)
                    time.sleep(moment.delay)
            finally:
                process.kill()
                stdout, stderr = process.communicate(timeout=RUN_TIMEOUT)
        finally:
            os.close(fd)
        return harness.RunResult(command, process.returncode, stdout, stderr)

    def wait_for(self, process: subprocess.Popen, reached: Callable[[], bool], label: str):
        # Polled without a pause: the overwrite lasts only milliseconds.
        deadline = time.monotonic() + RUN_TIMEOUT
        while not reached():
            if process.poll() is not None:
                stdout, stderr = process.communicate()
                self.fail(f"the save ended (status {process.returncode}) before the moment "
                          f"'{label}' came: it passed through no backup, or wrote nothing in "
                          f"place\nstdout: {stdout!r}\nstderr: {stderr!r}")
            if time.monotonic() > deadline:
                self.fail(f"the moment '{label}' never came")

    def check_left_after_kill(self, layout: Layout, result: harness.RunResult,
                              is_new: Callable[[bytes], bool]):
        first = os.stat(layout.output_path)
        second = os.stat(os.path.join(layout.folder, layout.second))
        self.assertEqual((first.st_ino, 2), (second.st_ino, second.st_nlink),
                         "the two names are no longer one file")
        content = harness.read_bytes(layout.output_path)
        if content == layout.old:
            state = "old"
        elif is_new(content):
            state = "new"
        else:
            state = (f"neither old nor new ({len(content)} bytes, the old content "
                     f"{len(layout.old)}, old up to byte {first_difference(layout.old, content)})")
        if result.returncode != -signal.SIGKILL:
            # Ended before the kill: then it must have saved the whole output.
            self.assertEqual((0, "new"), (result.returncode, state), result.describe())
        pattern = backup_pattern(layout.output)
        left = set(os.listdir(layout.folder)) - {layout.output, layout.second, *layout.inputs}
        # A kill may leave a temporary file, which the README says to remove
        # by hand; the backup is filled under such a name before it gets its own.
        backups = sorted(name for name in left if not TEMPORARY.match(name))
        for name in backups:
            self.assertRegex(name, pattern, "a file other than a backup beside the output")
            kept = harness.read_bytes(os.path.join(layout.folder, name))
            if kept != layout.old:
                self.fail(f"the backup {name} does not hold the old content ({len(kept)} bytes "
                          f"of {len(layout.old)}, old up to byte "
                          f"{first_difference(layout.old, kept)}); the output holds {state}")
        if state not in ("old", "new") and not backups:
            self.fail(f"the output holds {state} and no backup holds the old content")

    def kill_at_every_moment(self, make_layout, is_new: Callable[[bytes], bool], program: str):
        for index, moment in enumerate(MOMENTS):
            with self.subTest(moment.label, program=program):
                layout = self.prepare(make_layout, f"{program}-{index}")
                result = self.kill_at(layout, moment)
                self.check_left_after_kill(layout, result, is_new)
                shutil.rmtree(layout.folder)

    def test_kill_during_the_encoders_in_place_save(self):
        make_layout, expected = self.encoder_layouts()
        self.kill_at_every_moment(make_layout, lambda content: content == expected, "encoder")

    def test_kill_during_the_decoders_in_place_save(self):
        make_layout, payload = self.decoder_layouts()
        self.kill_at_every_moment(make_layout, lambda content: content == payload, "decoder")

    # ---- a save that runs to its end -------------------------------------------

    def test_finished_in_place_save_leaves_no_backup(self):
        # Both places a backup can go: beside the output, and the temporary
        # folder when the output's folder takes no new file.
        payload = random_payload(41, 300_000)
        encoded = self.write("small.zlib", encoded_output(payload, self.config.key))
        programs = ["encoder"] + (["decoder"] if self.config.decoder is not None else [])
        for program in programs:
            for layout in ("hard-linked output", "read-only folder"):
                with self.subTest(layout, program=program):
                    if layout == "read-only folder" and os.geteuid() != 0:
                        self.skipTest("needs root to run as the unprivileged user")
                    folder = self.path(f"{program}-{layout.replace(' ', '-')}")
                    os.makedirs(folder)
                    save = small_save(self.config, program, folder, payload, encoded)
                    self.check_finished_save(save, layout == "read-only folder", payload)

    def check_finished_save(self, save: SmallSave, read_only_folder: bool, payload: bytes):
        folder = os.path.dirname(save.output)
        self.write(save.output, random.Random(42).randbytes(100_000), mode=0o644)
        if read_only_folder:
            os.chown(save.output, NOBODY, NOBODY)
            os.chmod(folder, 0o555)
        else:
            os.link(save.output, os.path.join(folder, "second"))
        inode = os.stat(save.output).st_ino
        names = sorted(os.listdir(folder))

        result = self.run_program(save.command[1:], program=save.command[0],
                                  as_nobody=read_only_folder, env={"TMPDIR": self.temporary})
        self.assertConsole(result, save.console, 0)
        save.check_output(self, payload, result)
        self.assertEqual(inode, os.stat(save.output).st_ino,
                         "the output was replaced, not written in place")
        self.assertEqual(names, sorted(os.listdir(folder)), "files beside the output")
        self.assertEqual([], os.listdir(self.temporary), "files in the temporary folder")


class SquattedTemporaryNameTest(CliTestCase):
    """Every name of the old scheme, .kelmora-<pid>-<n>.tmp for n up to 1000,
    made in the output's folder by the time the program starts."""

    SQUATTED = b"taken by another user\n"

    def setUp(self):
        super().setUp()
        if self.windows:
            self.skipTest("the process id stays the same across exec on POSIX only")

    def squat(self, folder: str) -> Callable:
        def make_names():
            # In the child between fork and exec: the pid the program runs as.
            pid = os.getpid()
            for n in range(1001):
                fd = os.open(os.path.join(folder, f".kelmora-{pid}-{n}.tmp"),
                             os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
                os.write(fd, self.SQUATTED)
                os.close(fd)
        return make_names

    def test_squatted_temporary_names_do_not_stop_a_save(self):
        payload = random_payload(51, 3000)
        encoded = self.write("in.zlib", encoded_output(payload, self.config.key))
        # New outputs take the rename route, -f over an existing one as well.
        cases = [("encoder, new output", "encoder", False),
                 ("encoder, existing output", "encoder", True)]
        if self.config.decoder is not None:
            cases += [("decoder, new output", "decoder", False),
                      ("decoder -f, existing output", "decoder", True)]
        for index, (label, program, existing) in enumerate(cases):
            with self.subTest(label):
                folder = self.path(f"case{index}")
                os.makedirs(folder)
                save = small_save(self.config, program, folder, payload, encoded,
                                  force=existing)
                if existing:
                    self.write(save.output, b"previous output\n")
                before = set(os.listdir(folder))

                process = subprocess.Popen(self.config.emulator + save.command, cwd=folder,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE,
                                           env=harness.program_environment(),
                                           preexec_fn=self.squat(folder))
                stdout, stderr = process.communicate(timeout=RUN_TIMEOUT)
                result = harness.RunResult(save.command, process.returncode, stdout, stderr)
                self.assertConsole(result, save.console, 0)
                save.check_output(self, payload, result)
                squatted = {f".kelmora-{process.pid}-{n}.tmp" for n in range(1001)}
                self.assertEqual(before | squatted | {os.path.basename(save.output)},
                                 set(os.listdir(folder)), "files in the folder")
                for name in sorted(squatted):
                    self.assertEqual(self.SQUATTED,
                                     harness.read_bytes(os.path.join(folder, name)), name)

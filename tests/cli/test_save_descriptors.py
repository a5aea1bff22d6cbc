"""Output paths that name an open descriptor (/dev/stdout, /dev/stderr,
/dev/fd/N, /proc/self/fd/N, /proc/PID/fd/N, and links to them): the data goes
into the open file itself, as it goes to standard output. A new file renamed
over whatever name the link's text shows would cut a log that is appended to,
fail for a pipe, and make a file named "gone.txt (deleted)". Where that open
file is the program's own standard output, the console's lines go to
standard error, as with "KelmoraDec -o -", so that the output stays whole."""

import os
import subprocess
import zlib

import decoder
import harness
from harness import BANNER, SUCCESS, CliTestCase, count_line
from test_decoder import DECODED, payload_line
from test_encoding import random_payload

EARLIER = b"earlier line 1\nearlier line 2\n"


class SaveDescriptorTest(CliTestCase):

    def setUp(self):
        super().setUp()
        if self.windows:
            self.skipTest("names of descriptors are POSIX paths")

    def start(self, program: str, args, *, cwd=None, stdout=subprocess.PIPE,
              stderr=subprocess.PIPE, pass_fds=()) -> harness.RunResult:
        """Runs program with these standard channels and descriptors handed
        on, standard input /dev/null (KelmoraEnc waits for Enter)."""
        command = self.config.emulator + [program] + list(args)
        completed = subprocess.run(command, cwd=cwd or self.work, stdin=subprocess.DEVNULL,
                                   stdout=stdout, stderr=stderr, pass_fds=pass_fds,
                                   env=harness.program_environment(), timeout=120)
        return harness.RunResult(command, completed.returncode, completed.stdout or b"",
                                 completed.stderr or b"")

    def decoder_program(self) -> str:
        if self.config.decoder is None:
            self.skipTest("no --decoder given")
        return self.config.decoder

    def encoded(self, payload: bytes) -> str:
        """snap.zlib holding payload, made without the tool."""
        text = decoder.line_text(decoder.scramble(payload, self.config.key))
        self.write("snap.zlib", zlib.compress(text))
        return "snap.zlib"

    def open_log(self, name: str, flags: int = os.O_APPEND) -> int:
        """A file holding EARLIER, open for writing after it; closed at the end."""
        fd = os.open(self.write(name, EARLIER), os.O_WRONLY | flags)
        os.lseek(fd, 0, os.SEEK_END)
        self.addCleanup(os.close, fd)
        return fd

    def link(self, name: str, target: str) -> str:
        os.symlink(target, self.path(name))
        return self.path(name)

    def test_decoder_writes_into_the_open_file_a_name_leads_to(self):
        program = self.decoder_program()
        payload = random_payload(21, 300_000)
        source = self.encoded(payload)
        console = self.console_bytes([payload_line(len(payload)), DECODED])
        cases = [
            # label, output path, where the log is open: the program's standard
            # output or error, a descriptor handed to it, or this test's own
            ("/dev/stdout onto a log opened with >>", lambda fd: "/dev/stdout", "stdout"),
            ("/proc/self/fd/1 onto a log opened with >>", lambda fd: "/proc/self/fd/1", "stdout"),
            ("a link to /dev/stdout onto a log opened with >>",
             lambda fd: self.link("stdout.bin", "/dev/stdout"), "stdout"),
            ("/dev/stderr onto a log opened with 2>>", lambda fd: "/dev/stderr", "stderr"),
            ("/proc/self/fd/N", lambda fd: f"/proc/self/fd/{fd}", "handed"),
            ("a link to /dev/fd/N", lambda fd: self.link("out.bin", f"/dev/fd/{fd}"), "handed"),
            ("another process's /proc/PID/fd/N", lambda fd: f"/proc/{os.getpid()}/fd/{fd}",
             "held"),
        ]
        for number, (label, output, where) in enumerate(cases):
            with self.subTest(label):
                if where == "held" and self.config.posix_fallbacks:
                    self.skipTest("no other process's descriptors without the Linux files")
                log = f"log{number}.txt"
                fd = self.open_log(log)
                inode = os.fstat(fd).st_ino
                path = output(fd)
                before = set(os.listdir(self.work))
                result = self.start(program, ["-f", "-o", path, source],
                                    stdout=fd if where == "stdout" else subprocess.PIPE,
                                    stderr=fd if where == "stderr" else subprocess.PIPE,
                                    pass_fds=(fd,) if where == "handed" else ())
                self.assertEqual(0, result.returncode, result.describe())
                self.assertBytes(EARLIER + payload, harness.read_bytes(self.path(log)), "the log",
                                 result)
                self.assertBytes(b"" if where == "stdout" else console, result.stdout,
                                 "standard output", result)
                self.assertBytes(console if where == "stdout" else b"", result.stderr,
                                 "standard error", result)
                self.assertEqual(inode, os.stat(self.path(log)).st_ino, "the log was replaced")
                self.assertEqual(before, set(os.listdir(self.work)), "entries in the folder")

    def test_decoder_writes_a_descriptor_only_once_the_file_has_checked(self):
        # A file reached through a descriptor's name cannot be replaced by a
        # rename: the payload waits in the spool until the whole file has
        # checked. A damaged file leaves it as it was; a whole one replaces
        # the content of another process's file that is not appended to.
        program = self.decoder_program()
        payload = random_payload(25, 300_000)
        source = self.encoded(payload)
        whole = harness.read_bytes(self.path(source))
        damaged = whole[:-1] + bytes([whole[-1] ^ 1])
        cases = [
            # label, the file's bytes, whose descriptor, what the log holds after
            ("damaged, /dev/fd/N handed on", damaged, "handed", EARLIER),
            ("damaged, another process's /proc/PID/fd/N", damaged, "held", EARLIER),
            ("whole, another process's /proc/PID/fd/N", whole, "held", payload),
        ]
        for number, (label, data, where, expected) in enumerate(cases):
            with self.subTest(label):
                if where == "held" and self.config.posix_fallbacks:
                    self.skipTest("no other process's descriptors without the Linux files")
                self.write(source, data)
                log = f"checked{number}.txt"
                fd = self.open_log(log, flags=0)
                path = f"/dev/fd/{fd}" if where == "handed" else f"/proc/{os.getpid()}/fd/{fd}"
                result = self.start(program, ["-f", "-o", path, source],
                                    pass_fds=(fd,) if where == "handed" else ())
                self.assertEqual(1 if data is damaged else 0, result.returncode,
                                 result.describe())
                self.assertBytes(expected, harness.read_bytes(self.path(log)), "the log", result)

    def test_decoder_writes_into_a_pipe_through_dev_stdout(self):
        # The link /proc/self/fd/1 reads "pipe:[N]" here, no path at all.
        payload = random_payload(22, 300_000)
        source = self.encoded(payload)
        before = harness.snapshot(self.work)
        result = self.start(self.decoder_program(), ["-f", "-o", "/dev/stdout", source])
        self.assertEqual(0, result.returncode, result.describe())
        self.assertBytes(payload, result.stdout, "standard output", result)
        self.assertBytes(self.console_bytes([payload_line(len(payload)), DECODED]),
                         result.stderr, "standard error", result)
        self.assertUnchanged(before)

    def test_decoder_output_named_as_the_file_standard_output_writes_to(self):
        # "KelmoraDec -f -o out.txt snap.zlib > out.txt", out.txt hard-linked so
        # that it is written in place: a line written to standard output
        # afterwards would land over the payload's first bytes.
        payload = random_payload(25, 100_000)
        source = self.encoded(payload)
        self.write("out.txt", b"old content")
        os.link(self.path("out.txt"), self.path("out-link.txt"))
        fd = os.open(self.path("out.txt"), os.O_WRONLY | os.O_TRUNC)
        self.addCleanup(os.close, fd)
        result = self.start(self.decoder_program(), ["-f", "-o", "out.txt", source], stdout=fd)
        self.assertEqual(0, result.returncode, result.describe())
        self.assertBytes(payload, harness.read_bytes(self.path("out.txt")), "out.txt", result)
        self.assertBytes(self.console_bytes([payload_line(len(payload)), DECODED]),
                         result.stderr, "standard error", result)
        self.assertEqual(os.stat(self.path("out.txt")).st_ino,
                         os.stat(self.path("out-link.txt")).st_ino, "the link was broken")

    def test_decoder_writes_into_a_deleted_file_through_its_descriptor(self):
        # As `exec 7>gone.txt; rm gone.txt` leaves it: the link reads
        # ".../gone.txt (deleted)".
        payload = random_payload(23, 100_000)
        source = self.encoded(payload)
        gone = self.write("gone.txt", EARLIER)
        fd = os.open(gone, os.O_RDWR)
        self.addCleanup(os.close, fd)
        os.lseek(fd, 0, os.SEEK_END)
        os.remove(gone)
        result = self.start(self.decoder_program(), ["-f", "-o", f"/proc/self/fd/{fd}", source],
                            pass_fds=(fd,))
        self.assertEqual(0, result.returncode, result.describe())
        self.assertBytes(EARLIER + payload, os.pread(fd, 2 * len(payload), 0), "the deleted file",
                         result)
        self.assertEqual(["snap.zlib"], os.listdir(self.work))

    def test_encoder_output_linked_to_a_descriptor_name(self):
        payload = random_payload(24, 50_000)
        console = self.console_bytes([BANNER, count_line(2), SUCCESS])
        cases = [
            # label, the link's text, whether the log is standard output
            ("snap.txt.zlib -> /dev/stdout, standard output opened with >>",
             lambda fd: "/dev/stdout", True),
            ("snap.txt.zlib -> /proc/self/fd/N, a log handed on", lambda fd: f"/proc/self/fd/{fd}",
             False),
        ]
        for number, (label, target, on_stdout) in enumerate(cases):
            with self.subTest(label):
                folder = f"case{number}"
                self.write(f"{folder}/snap.txt", payload + b"\r\n")
                log = f"log{number}.txt"
                fd = self.open_log(log)
                inode = os.fstat(fd).st_ino
                link = self.path(folder, "snap.txt.zlib")
                os.symlink(target(fd), link)
                result = self.start(self.config.program, ["snap.txt"], cwd=self.path(folder),
                                    stdout=fd if on_stdout else subprocess.PIPE,
                                    pass_fds=() if on_stdout else (fd,))
                self.assertEqual(0, result.returncode, result.describe())
                written = harness.read_bytes(self.path(log))
                self.assertBytes(EARLIER, written[:len(EARLIER)], "the log's earlier lines", result)
                self.assertEqual("", decoder.check_output(written[len(EARLIER):], payload,
                                                          self.config.key))
                self.assertBytes(b"" if on_stdout else console, result.stdout, "standard output",
                                 result)
                self.assertBytes(console if on_stdout else b"", result.stderr, "standard error",
                                 result)
                self.assertEqual(inode, os.stat(self.path(log)).st_ino, "the log was replaced")
                self.assertEqual(target(fd), os.readlink(link))
                self.assertEqual(["snap.txt", "snap.txt.zlib"],
                                 sorted(os.listdir(self.path(folder))))

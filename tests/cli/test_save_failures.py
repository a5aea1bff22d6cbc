"""Saves that fail: nothing half-written, no stray file, the old output kept."""

import errno
import os
import random
import resource
import shutil
import signal
import subprocess
import tempfile
import zlib

import decoder
import harness
from harness import (BANNER, NOBODY, SUCCESS, WRITE_ERROR, CliTestCase, count_line,
                     create_failure)

CONTENT = b"Stand 2016-12-10\r\nLager 42\n"
PAYLOAD = b"Stand 2016-12-10\r\nLager 42"
PREVIOUS = b"previous output, still good\n"

# Signals whose default action ends the process.
ENDING_SIGNALS = [signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGUSR1, signal.SIGUSR2,
                  signal.SIGALRM, signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF]


def file_system_type(path: str) -> str:
    """The type's name as stat(1) gives it: "tmpfs", "ext2/ext3", ..."""
    return subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True,
                          check=True).stdout.strip()


def incompressible_input() -> bytes:
    """Random text compresses little, so the output outgrows a small limit."""
    payload = random.Random(3).randbytes(200_000).replace(b"\n", b"-").replace(b"\r", b"-")
    return b"x" + payload + b"\n"


class SaveFailureTest(CliTestCase):

    def expect_failure(self, folder: str, failure_line: str, **run_options):
        """in.txt in folder fails to save: the count line, then failure_line."""
        name = self.native_name(os.path.join(folder, "in.txt")) if folder else "in.txt"
        before = harness.snapshot(self.work)
        result = self.run_program([name], **run_options)
        self.assertConsole(result, [BANNER, count_line(1), failure_line], 1)
        # Also catches a temporary file left beside the output.
        self.assertUnchanged(before)

    def output_full_path(self, folder: str = "") -> str:
        return self.full_path(os.path.join(folder, "in.txt.zlib"))

    def test_output_path_is_a_folder(self):
        self.write("in.txt", CONTENT)
        self.write("in.txt.zlib/inside.txt", b"kept\n")
        self.expect_failure("", create_failure(self.output_full_path(),
                                               self.os_text("folder_output")))

    def test_existing_output_read_only(self):
        folder = self.private_folder()
        self.write(os.path.join(folder, "in.txt"), CONTENT)
        self.write(os.path.join(folder, "in.txt.zlib"), PREVIOUS, mode=0o444)
        self.own(os.path.join(folder, "in.txt.zlib"))
        self.expect_failure(folder, create_failure(self.output_full_path(folder),
                                                   self.os_text("denied")), as_nobody=True)

    def test_folder_read_only(self):
        folder = self.private_folder()
        self.write(os.path.join(folder, "in.txt"), CONTENT)
        os.chmod(self.path(folder), 0o555)
        self.expect_failure(folder, create_failure(self.output_full_path(folder),
                                                   self.os_text("denied")), as_nobody=True)

    def test_existing_output_in_a_folder_that_takes_no_new_file(self):
        # Not a failure on either system: the output is written in place,
        # its backup made in the temporary folder and removed again.
        if os.geteuid() != 0:
            self.skipTest("a folder the user cannot write to needs root to set up")
        temporary = self.private_folder("tmp")
        folder = self.private_folder()
        self.write(os.path.join(folder, "in.txt"), CONTENT)
        output = self.write(os.path.join(folder, "in.txt.zlib"), PREVIOUS, mode=0o664)
        self.own(os.path.join(folder, "in.txt.zlib"))
        os.chmod(self.path(folder), 0o555)
        inode = os.stat(output).st_ino
        name = self.native_name(os.path.join(folder, "in.txt"))
        result = self.run_program([name], as_nobody=True, env={"TMPDIR": self.path(temporary)})
        self.assertConsole(result, [BANNER, count_line(1), SUCCESS], 0)
        self.assertEncoded(output, PAYLOAD)
        self.assertEqual(inode, os.stat(output).st_ino, "the output was replaced")
        self.assertEqual(["in.txt", "in.txt.zlib"], sorted(os.listdir(self.path(folder))))
        if not self.windows:  # wine keeps its own files in TMPDIR
            self.assertEqual([], os.listdir(self.path(temporary)))

    def test_disk_full_during_the_save(self):
        # A file-size limit: writes past it fail as on a full disk. The Linux
        # tool ignores the signal that comes with that itself; wine does not,
        # so under wine it starts ignored, as a shell can leave it.
        ignored = [signal.SIGXFSZ] if self.windows else []
        self.write("in.txt", incompressible_input())
        self.write("in.txt.zlib", PREVIOUS)
        self.expect_failure("", WRITE_ERROR, limits=[(resource.RLIMIT_FSIZE, 16_384)],
                            ignored_signals=ignored)

    def test_output_held_open_by_another_program(self):
        if not self.windows:
            self.skipTest("Linux has no share modes")
        self.write("in.txt", CONTENT)
        held = self.write("in.txt.zlib", PREVIOUS)
        self.expect_failure("", create_failure(self.output_full_path(), self.os_text("sharing")),
                            hold=("exclusive", self.program_path(held)))

    def test_disk_full_during_an_in_place_save(self):
        # Outputs that are overwritten in place: the new size is reserved
        # first, so the limit is met before any old byte is touched.
        if self.windows:
            self.skipTest("POSIX hard links and file-size limits")
        for label, as_nobody in (("hard-linked output", False), ("read-only folder", True)):
            with self.subTest(label):
                folder = self.private_folder(label.replace(" ", "-"))
                self.write(os.path.join(folder, "in.txt"), incompressible_input())
                output = self.write(os.path.join(folder, "in.txt.zlib"), PREVIOUS, mode=0o664)
                self.own(os.path.join(folder, "in.txt.zlib"))
                if as_nobody:
                    os.chmod(self.path(folder), 0o555)
                else:
                    os.link(output, self.path(folder, "second-name.zlib"))
                inode = os.stat(output).st_ino
                self.expect_failure(folder, WRITE_ERROR, as_nobody=as_nobody,
                                    limits=[(resource.RLIMIT_FSIZE, 16_384)])
                self.assertEqual(inode, os.stat(output).st_ino)

    def test_backup_place_held_in_memory(self):
        # The output's folder takes no new file, so its backup would go to
        # TMPDIR; a TMPDIR held in memory does not survive a power cut, so the
        # save fails before the output is touched and says why. A TMPDIR on
        # the disk takes the backup and the save goes through.
        if self.windows:
            self.skipTest("tmpfs is Linux's")
        if os.geteuid() != 0:
            self.skipTest("a folder the user cannot write to needs root to set up")
        if self.config.posix_fallbacks:
            self.skipTest("plain POSIX cannot tell a file system held in memory")
        if file_system_type("/dev/shm") != "tmpfs" or file_system_type(self.work) == "tmpfs":
            self.skipTest("needs /dev/shm on tmpfs and the work folder on a disk")
        in_memory = tempfile.mkdtemp(prefix="kelmora-cli-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, in_memory, ignore_errors=True)
        os.chown(in_memory, NOBODY, NOBODY)
        on_disk = self.private_folder("tmp")
        folder = self.private_folder()
        self.write(os.path.join(folder, "in.txt"), CONTENT)
        self.write(os.path.join(folder, "in.txt.zlib"), PREVIOUS, mode=0o664)
        self.own(os.path.join(folder, "in.txt.zlib"))
        os.chmod(self.path(folder), 0o555)

        refused = ("EWriteError: Keine Sicherungskopie möglich: der Ordner der Ausgabe nimmt "
                   f'keine Datei an, und "{in_memory}/" liegt nur im Arbeitsspeicher; TMPDIR auf '
                   "einen Ordner auf der Festplatte setzen")
        self.expect_failure(folder, refused, as_nobody=True, env={"TMPDIR": in_memory})
        self.assertEqual([], os.listdir(in_memory))

        result = self.run_program([os.path.join(folder, "in.txt")], as_nobody=True,
                                  env={"TMPDIR": self.path(on_disk)})
        self.assertConsole(result, [BANNER, count_line(1), SUCCESS], 0)
        self.assertEncoded(self.path(folder, "in.txt.zlib"), PAYLOAD)
        self.assertEqual([], os.listdir(self.path(on_disk)))

    def test_backup_that_a_failed_save_keeps(self):
        # The output's folder takes no new file, so the backup goes to TMPDIR,
        # named by the output's node, not its name. The overwrite and the
        # restore both fail at the cut (the backup's own cut, the first, goes
        # through): the line names the backup, which holds the old content.
        # The next run names it again, as a backup left earlier, and leaves it.
        if os.geteuid() != 0:
            self.skipTest("a folder the user cannot write to needs root to set up")
        tracer = self.tracer("ftruncate", "error=EIO:when=2+")()
        temporary = self.path(self.private_folder("tmp"))
        folder = self.private_folder()
        self.write(os.path.join(folder, "in.txt"), CONTENT)
        old = random.Random(5).randbytes(50_000)
        self.write(os.path.join(folder, "in.txt.zlib"), old, mode=0o664)
        self.own(os.path.join(folder, "in.txt.zlib"))
        os.chmod(self.path(folder), 0o555)
        name = os.path.join(folder, "in.txt")
        env = {"TMPDIR": temporary}

        result = self.run_program([name], as_nobody=True, env=env, tracer=tracer)
        [backup] = os.listdir(temporary)
        self.assertRegex(backup, r"\A\.kelmora-backup-[0-9]+-[0-9]+-[a-z0-9]{16}\Z")
        kept = os.path.join(temporary, backup)
        self.assertConsole(result, [BANNER, count_line(1), WRITE_ERROR +
                                    f'; der alte Inhalt liegt in "{kept}"'], 1)
        self.assertEqual(old, harness.read_bytes(kept))

        result = self.run_program([name], as_nobody=True, env=env)
        self.assertConsole(result, [BANNER, count_line(1), "Sicherungskopie eines abgebrochenen "
                                    f'Laufs liegt noch in "{kept}"', SUCCESS], 0)
        self.assertEncoded(self.path(folder, "in.txt.zlib"), PAYLOAD)
        self.assertEqual([backup], os.listdir(temporary))
        self.assertEqual(old, harness.read_bytes(kept))

    def test_backup_left_beside_the_output_is_named(self):
        self.write("in.txt", CONTENT)
        self.write("in.txt.zlib", PREVIOUS)
        left = self.write(".in.txt.zlib.kelmora-backup-0123456789abcdef", PREVIOUS)
        # Not this output's: another output's, and one whose name only ends alike.
        self.write(".other.zlib.kelmora-backup-0123456789abcdef", PREVIOUS)
        self.write(".xin.txt.zlib.kelmora-backup-0123456789abcdef", PREVIOUS)
        result = self.run_program(["in.txt"])
        self.assertConsole(result, [BANNER, count_line(1), "Sicherungskopie eines abgebrochenen "
                                    f'Laufs liegt noch in "{self.full_path(os.path.basename(left))}"',
                                    SUCCESS], 0)
        self.assertEncoded(self.path("in.txt.zlib"), PAYLOAD)
        self.assertEqual(PREVIOUS, harness.read_bytes(left))

    def test_signal_during_the_save(self):
        # The signal comes as the new file is flushed, its content all written.
        # A build that writes existing outputs in place makes a new file only
        # where there is no output yet.
        tracer = self.tracer("fsync", "signal={}:when=1")
        for number in ENDING_SIGNALS:
            with self.subTest(signal.Signals(number).name):
                self.write("in.txt", CONTENT)
                if not self.config.posix_fallbacks:
                    self.write("in.txt.zlib", PREVIOUS)
                before = harness.snapshot(self.work)
                result = self.run_program(["in.txt"], tracer=tracer(number))
                self.assertEqual(-number, result.returncode, result.describe())
                self.assertUnchanged(before)

    def test_signal_as_a_temporary_file_is_made(self):
        # The signal comes as the file is created, before the program has
        # gone on by a single call: the new file beside a new output, and the
        # decoder's spool in TMPDIR for an output written in place. Neither
        # may stay behind.
        if self.windows or self.config.decoder is None:
            self.skipTest("POSIX signals and the decoder's spool")
        if shutil.which("strace") is None:
            self.skipTest("strace is needed")
        temporary = self.path("tmp")
        os.makedirs(temporary)
        payload = random.Random(6).randbytes(300_000)
        text = decoder.line_text(decoder.scramble(payload, self.config.key))
        self.write("snap.zlib", zlib.compress(text))
        self.write("in.txt", CONTENT)
        cases = [("the new file beside the output", self.config.program, ["in.txt"],
                  ".kelmora-"),
                 ("the spool of an output written in place", self.config.decoder,
                  ["-f", "-o", "out.bin", "snap.zlib"], ".kelmora-spool-")]
        for label, program, args, prefix in cases:
            with self.subTest(label):
                if program == self.config.decoder:
                    self.write("out.bin", PREVIOUS)
                    os.link(self.path("out.bin"), self.path("second.bin"))
                env = {"TMPDIR": temporary}
                number = self.openat_number(program, args, prefix, env)
                if program == self.config.program:
                    os.remove(self.path("in.txt.zlib"))  # as it was for the count
                before = harness.snapshot(self.work)
                tracer = ["strace", "-f", "-o", "/dev/null", "-e", "trace=openat",
                          "-e", f"inject=openat:signal=SIGTERM:when={number}"]
                result = self.run_program(args, program=program, env=env, tracer=tracer)
                self.assertEqual(-signal.SIGTERM, result.returncode, result.describe())
                self.assertUnchanged(before)
                self.assertEqual([], os.listdir(temporary))

    def openat_number(self, program: str, args: list, prefix: str, env: dict) -> int:
        """Which openat call of a run creates the first file named prefix...,
        counted from 1 as strace counts for its injections."""
        trace = self.path("openat.trace")
        try:
            self.run_program(args, program=program, env=env,
                             tracer=["strace", "-f", "-o", trace, "-e", "trace=openat"])
            with open(trace, encoding="utf-8", errors="replace") as f:
                calls = [line for line in f if "openat(" in line]
        finally:
            os.remove(trace)
        for number, call in enumerate(calls, 1):
            if f"/{prefix}" in call or f'"{prefix}' in call:
                return number
        self.fail(f"no openat made a file named {prefix}...")

    def test_ignored_signal_during_the_save(self):
        # A run under nohup, or in the background of a shell without job control.
        tracer = self.tracer("fsync", "signal={}:when=1")
        for number in (signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal.Signals(number).name):
                self.write("in.txt", CONTENT)
                self.write("in.txt.zlib", PREVIOUS)
                result = self.run_program(["in.txt"], tracer=tracer(number),
                                          ignored_signals=[number])
                self.assertConsole(result, [BANNER, count_line(1), SUCCESS], 0)
                self.assertEncoded(self.path("in.txt.zlib"), PAYLOAD)
                self.assertEqual(["in.txt", "in.txt.zlib"], sorted(os.listdir(self.work)))

    def test_signal_during_an_in_place_save(self):
        # Comes as the space is reserved: the output is then written whole
        # before the signal ends the run, never left half old, half new.
        tracer = self.tracer("fallocate", "signal={}")
        self.write("in.txt", CONTENT)
        output = self.write("in.txt.zlib", PREVIOUS * 1000)
        os.link(output, self.path("second-name.zlib"))
        result = self.run_program(["in.txt"], tracer=tracer(signal.SIGUSR1))
        self.assertEqual(-signal.SIGUSR1, result.returncode, result.describe())
        self.assertEncoded(output, PAYLOAD)
        self.assertEqual(2, os.stat(output).st_nlink)

    def test_failed_mode_or_owner_change(self):
        # Failures a test machine cannot make on demand, injected into the
        # calls: the mode set after writing (the first call is made on the
        # empty new file), and the owner given back to another user's file.
        eio = os.strerror(errno.EIO)
        cases = [("mode", self.tracer("fchmod", "error=EIO:when=2")(), os.getuid(), WRITE_ERROR),
                 ("owner", self.tracer("fchown", "error=EIO")(), 1,
                  create_failure(self.output_full_path(), eio))]
        for label, tracer, owner, failure_line in cases:
            with self.subTest(label):
                if label == "mode" and self.config.posix_fallbacks:
                    self.skipTest("this build writes existing outputs in place: no mode to set")
                if owner != os.getuid() and os.geteuid() != 0:
                    self.skipTest("only root gives a file to another user")
                self.write("in.txt", CONTENT)
                self.write("in.txt.zlib", PREVIOUS, mode=0o640)
                os.chown(self.path("in.txt.zlib"), owner, owner)
                self.expect_failure("", failure_line, tracer=tracer)

    # ---- helpers -----------------------------------------------------------

    def tracer(self, call: str, injection: str):
        """A factory of strace commands that inject into call; injection's {}
        takes a signal number."""
        if self.windows:
            self.skipTest("injects into Linux system calls")
        if shutil.which("strace") is None:
            self.skipTest("strace is needed")

        def command(number=None):
            what = injection.format(int(number)) if number is not None else injection
            return ["strace", "-f", "-o", "/dev/null", "-e", f"trace={call}",
                    "-e", f"inject={call}:{what}"]
        return command

    # Root may write to read-only files and folders, on Linux and under wine;
    # these cases run as an unprivileged user in a folder of its own.

    def private_folder(self, name: str = "own") -> str:
        os.makedirs(self.path(name))
        self.own(name)
        return name

    def own(self, relative: str):
        os.chown(self.path(relative), NOBODY, NOBODY)

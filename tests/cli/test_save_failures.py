"""Saves that fail: nothing half-written, no stray file, the old output kept."""

import os
import random
import resource
import signal

import harness
from harness import (BANNER, NOBODY, WRITE_ERROR, CliTestCase, count_line, create_failure)

CONTENT = b"Stand 2016-12-10\r\nLager 42\n"
PREVIOUS = b"previous output, still good\n"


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

    def test_disk_full_during_the_save(self):
        # A file-size limit: writes past it fail as on a full disk. The Linux
        # tool ignores the signal that comes with that itself; wine does not,
        # so under wine it starts ignored, as a shell can leave it.
        ignored = [signal.SIGXFSZ] if self.windows else []
        # Random text compresses little, so the output outgrows the limit.
        payload = random.Random(3).randbytes(200_000).replace(b"\n", b"-").replace(b"\r", b"-")
        self.write("in.txt", b"x" + payload + b"\n")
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

    # ---- helpers -----------------------------------------------------------

    # Root may write to read-only files and folders, on Linux and under wine;
    # these cases run as an unprivileged user in a folder of its own.

    def private_folder(self) -> str:
        os.makedirs(self.path("own"))
        self.own("own")
        return "own"

    def own(self, relative: str):
        os.chown(self.path(relative), NOBODY, NOBODY)

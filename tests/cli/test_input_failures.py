"""Inputs that cannot be opened, read or held in memory."""

import os

import harness
from harness import (BANNER, READ_ERROR, STREAM_ERROR, CliTestCase, count_line, open_failure)

# The first size that no stream can hold, the last sizes below 4 GiB, and
# sizes that do not fit 32 bits at all.
TOO_LARGE_SIZES = [2_147_475_457, 2**31, 2**32 - 1, 2**32, 2**32 + 5]

# Files with no payload end or a mark cut short: (content, lines after the banner).
READ_FAILURES = [
    (b"", [READ_ERROR]),
    (b"\n", [READ_ERROR]),
    (b"\r\n\r\r\n\n", [READ_ERROR]),
    (b"\xef", [count_line(0), READ_ERROR]),
    (b"\xef\n", [count_line(1), READ_ERROR]),
    (b"\xefA", [count_line(0), READ_ERROR]),
]

# Files whose measured size is more than a read delivers.
SHORT_READ_CANDIDATES = [
    "/sys/kernel/mm/transparent_hugepage/enabled",
    "/sys/power/state",
    "/sys/kernel/profiling",
]


class InputFailureTest(CliTestCase):

    def expect_failure(self, args, lines, **run_options):
        """The banner and lines, exit status 1, and nothing new in the folder."""
        before = harness.snapshot(self.work)
        result = self.run_program(args, **run_options)
        self.assertConsole(result, [BANNER] + lines, 1)
        self.assertUnchanged(before)
        return result

    def test_files_that_cannot_be_opened(self):
        os.makedirs(self.path("folder"))
        os.makedirs(self.path("sub"))
        long_name = "n" * 150 + ".txt"
        cases = [
            ("no argument", [], "", "no_name"),
            ("missing", ["missing.txt"], self.full_path("missing.txt"), "missing"),
            ("missing through ..", ["sub/../missing.txt"], self.full_path("missing.txt"),
             "missing"),
            ("folder missing", ["nodir/missing.txt"], self.full_path("nodir/missing.txt"),
             "missing_folder"),
            ("folder as input", ["folder"], self.full_path("folder"), "folder_input"),
            # The failure line outgrows the 128-byte console buffer.
            ("long name", [long_name], self.full_path(long_name), "missing"),
        ]
        for label, args, full_path, fault in cases:
            with self.subTest(label):
                self.expect_failure([self.native_name(a) for a in args],
                                    [open_failure(full_path, self.os_text(fault))])

    def test_unreadable_file(self):
        self.write("secret.txt", b"data\n", mode=0o000)
        self.expect_failure(["secret.txt"], [open_failure(self.full_path("secret.txt"),
                                                          self.os_text("denied"))],
                            as_nobody=True)

    def test_input_held_open_for_writing(self):
        if not self.windows:
            self.skipTest("Linux has no share modes")
        held = self.write("busy.txt", b"data\n")
        self.expect_failure(["busy.txt"], [open_failure(self.full_path("busy.txt"),
                                                        self.os_text("sharing"))],
                            hold=("write", self.program_path(held)))

    def test_no_payload_end_or_a_short_mark(self):
        for i, (content, lines) in enumerate(READ_FAILURES):
            with self.subTest(content=content):
                self.write(f"in{i}.txt", content)
                self.expect_failure([f"in{i}.txt"], lines)

    def test_inputs_too_large_for_a_stream(self):
        for size in TOO_LARGE_SIZES:
            with self.subTest(size=size):
                # Sparse: the size costs no disk.
                with open(self.path("big.bin"), "wb") as f:
                    f.truncate(size)
                self.expect_failure(["big.bin"], [STREAM_ERROR])

    def test_input_that_cannot_be_positioned(self):
        if self.windows:
            self.skipTest("uses /dev/stdin")
        read_end, write_end = os.pipe()
        os.write(write_end, b"piped snapshot\n")
        os.close(write_end)
        try:
            self.expect_failure(["/dev/stdin"], [STREAM_ERROR], stdin=read_end)
        finally:
            os.close(read_end)

    def test_fifo_without_a_writer(self):
        if self.windows:
            self.skipTest("POSIX FIFO")
        os.mkfifo(self.path("in.fifo"))
        # Refused like a pipe, instead of waiting in the open for a writer
        # that never comes (the run's timeout would end the test).
        self.expect_failure(["in.fifo"], [STREAM_ERROR], timeout=20)

    def test_input_that_delivers_less_than_its_size(self):
        if self.windows:
            self.skipTest("uses Linux sysfs")
        for path in SHORT_READ_CANDIDATES:
            try:
                with open(path, "rb") as f:
                    if 0 < len(f.read()) < os.stat(path).st_size:
                        break
            except OSError:
                pass
        else:
            self.skipTest("no sysfs file that reads shorter than its size")
        self.expect_failure([path], [READ_ERROR])


"""Memory running out at each step that allocates (Linux address-space limit).

The limits are found from the program itself: first the least address space
in which it encodes a one-byte file (its code, libraries, stack and zlib's
state), then room on top of that for what each step holds. A 16 MiB payload
makes each step's need stand far apart from the next one's:

    input buffer     S          scrambled copy  S + S
    Base64 text      S + 1.35 S (the input is released before it)

The compressed output is found by search: for a 1 MiB random payload the
output stream's growth, on top of the Base64 text and zlib's state, is the
largest need of the run, so just below the least limit that works it is the
one that fails.

Below the least limit, down to where the system cannot even load the
program, every limit must end in the out-of-memory line and status 1: in
the run's console, or, when the heap is gone before the run has begun (the
C++ runtime's own emergency pool could not be made either), on standard
error alone.
"""

import os
import random
import resource
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import BANNER, OUT_OF_MEMORY, SUCCESS, CliTestCase, count_line

PAGE = 4096
MIB = 1 << 20
STAGE_PAYLOAD = 16 * MIB
OUTPUT_PAYLOAD = 1 * MIB


def incompressible(seed: int, size: int) -> bytes:
    data = bytearray(random.Random(seed).randbytes(size))
    data[0] = 0x00   # no mark
    data[-1] = 0x00  # no line end
    return bytes(data)


class MemoryTest(CliTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if cls.windows:
            raise unittest.SkipTest("the address-space limit is set for Linux processes")
        if cls.config.sanitized:
            raise unittest.SkipTest("the sanitizers reserve more address space than "
                                            "any limit leaves")
        cls.scratch = tempfile.mkdtemp(prefix="kelmora-cli-memory-")
        # Removed even when the measurement below fails, which skips tearDownClass.
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        tiny = os.path.join(cls.scratch, "tiny.txt")
        with open(tiny, "wb") as f:
            f.write(b"A")
        cls.baseline = cls.least_working_limit(tiny, 1 * MIB, 1024 * MIB)

    @classmethod
    def run_within(cls, command: list, limit: int) -> subprocess.CompletedProcess:
        def set_limit():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              env=harness.program_environment(), preexec_fn=set_limit,
                              timeout=120)

    @classmethod
    def encodes_within(cls, path: str, limit: int) -> bool:
        return cls.run_within([cls.config.program, path], limit).returncode == 0

    @classmethod
    def least_working_limit(cls, path: str, low: int, high: int, command=None) -> int:
        """The least address-space limit, to a page, under which path encodes
        (or command, when given, succeeds)."""
        def works(limit):
            if command is None:
                return cls.encodes_within(path, limit)
            return cls.run_within(command, limit).returncode == 0
        if not works(high):
            raise AssertionError(f"{command or path} does not succeed even within {high} bytes")
        while high - low > PAGE:
            middle = (low + high) // 2 // PAGE * PAGE
            if works(middle):
                high = middle
            else:
                low = middle
        return high

    def expect_out_of_memory(self, payload: bytes, limit: int, count_printed: bool):
        self.write("in.txt", payload)
        self.write("in.txt.zlib", b"previous output\n")
        before = harness.snapshot(self.work)
        result = self.run_program(["in.txt"], limits=[(resource.RLIMIT_AS, limit)])
        lines = [BANNER] + ([count_line(0)] if count_printed else []) + [OUT_OF_MEMORY]
        self.assertConsole(result, lines, 1)
        self.assertUnchanged(before)

    def test_each_step_that_holds_the_data(self):
        payload = incompressible(1, STAGE_PAYLOAD)
        s = STAGE_PAYLOAD
        # Room for half the input; for the input and half its copy; for the
        # copy and about half the text beside it.
        for step, room, count_printed in (("input buffer", s // 2, False),
                                          ("scrambled copy", s + s // 2, True),
                                          ("Base64 text", 2 * s + s * 175 // 1000, True)):
            with self.subTest(step):
                self.expect_out_of_memory(payload, self.baseline + room, count_printed)

    def test_compressed_output(self):
        payload = incompressible(2, OUTPUT_PAYLOAD)
        probe = os.path.join(self.scratch, "probe.txt")
        with open(probe, "wb") as f:
            f.write(payload)
        least = self.least_working_limit(probe, self.baseline, self.baseline + 16 * OUTPUT_PAYLOAD)
        self.expect_out_of_memory(payload, least - 16 * PAGE, True)

    def test_every_limit_below_the_least_that_works(self):
        tiny = os.path.join(self.scratch, "tiny.txt")
        programs = [("KelmoraEnc", [self.config.program, tiny],
                     [BANNER, count_line(0), SUCCESS],
                     [[BANNER, count_line(0), OUT_OF_MEMORY], [BANNER, OUT_OF_MEMORY]])]
        if self.config.decoder is not None:
            programs.append(("KelmoraDec", [self.config.decoder, "--check", tiny + ".zlib"],
                             ["1 Bytes Nutzdaten", "Erfolgreich geprüft!"], [[OUT_OF_MEMORY]]))
        at_start = self.console_bytes([OUT_OF_MEMORY])
        for name, command, success, failures in programs:
            with self.subTest(name):
                least = self.least_working_limit(tiny, 1 * MIB, 1024 * MIB, command)
                reported_at_start = 0
                # Two pages a step: the stretch where only the start fails
                # is about 70 KiB wide.
                for limit in range(least - 2 * MIB, least, 2 * PAGE):
                    result = self.run_within(command, limit)
                    described = f"limit {limit}: status {result.returncode}, " \
                                f"stdout {result.stdout!r}, stderr {result.stderr!r}"
                    if result.returncode == 127 and not result.stdout:
                        continue  # the system's loader could not map the program
                    # The system lays the address space out anew for every
                    # run, so a run just below the least limit may still work.
                    if result.returncode == 0:
                        self.assertEqual(self.console_bytes(success), result.stdout, described)
                        continue
                    self.assertEqual(1, result.returncode, described)
                    if result.stdout:
                        self.assertIn(result.stdout, [self.console_bytes(lines)
                                                      for lines in failures], described)
                        self.assertEqual(b"", result.stderr, described)
                    else:
                        self.assertEqual(at_start, result.stderr, described)
                        reported_at_start += 1
                self.assertGreater(reported_at_start, 0,
                                   "no limit left the start without memory")

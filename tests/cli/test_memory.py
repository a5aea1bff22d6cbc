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
"""

import os
import random
import resource
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import BANNER, OUT_OF_MEMORY, CliTestCase, count_line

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
    def encodes_within(cls, path: str, limit: int) -> bool:
        def set_limit():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        completed = subprocess.run([cls.config.program, path], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=harness.program_environment(), preexec_fn=set_limit,
                                   timeout=120)
        return completed.returncode == 0

    @classmethod
    def least_working_limit(cls, path: str, low: int, high: int) -> int:
        """The least address-space limit, to a page, under which path encodes."""
        if not cls.encodes_within(path, high):
            raise AssertionError(f"{path} does not encode even within {high} bytes")
        while high - low > PAGE:
            middle = (low + high) // 2 // PAGE * PAGE
            if cls.encodes_within(path, middle):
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

"""A 32-bit Windows program that cannot hold what it must encode: one clean failure.

Inputs below the stream's limit that no 32-bit process can encode: the run
holds two forms of the data at a time, the input and its scrambled copy, then
that copy and the Base64 text, four thirds of it, and 4 GiB is all any 32-bit
process has. The run must end with a failure line and exit status 1 and leave
the folder as it was. Only a 32-bit program is tested here; a 64-bit one
would encode them.

Where the two first forms still fit (a 64-bit kernel that runs the program
itself gives it all of its 4 GiB; under an emulator it has less), the run
goes on to the Base64 text. Their texts are beyond the stream's limit, so
the stream's line ends that run instead.
"""

import struct
import unittest

import harness
from harness import BANNER, OUT_OF_MEMORY, STREAM_ERROR, CliTestCase, count_line

I386 = 0x014C  # IMAGE_FILE_MACHINE_I386

# The largest input a stream can hold, and one that leaves room beside it.
# The Base64 text of either, 2,183,275,043 bytes for the smaller, is beyond
# the stream's limit.
NEVER_ENCODABLE = [2_147_475_456, 1536 << 20]


def is_32bit_windows_program(path: str) -> bool:
    with open(path, "rb") as f:
        header = f.read(4096)
    if header[:2] != b"MZ":
        return False
    pe = struct.unpack_from("<I", header, 0x3C)[0]
    return (header[pe:pe + 4] == b"PE\0\0"
            and struct.unpack_from("<H", header, pe + 4)[0] == I386)


class AddressSpaceTest(CliTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not is_32bit_windows_program(cls.config.program):
            raise unittest.SkipTest("not a 32-bit Windows program")

    def test_inputs_no_32bit_process_can_encode(self):
        for size in NEVER_ENCODABLE:
            with self.subTest(size=size):
                # Zero bytes that take no disk space: no mark, no line end.
                with open(self.path("in.bin"), "wb") as f:
                    f.truncate(size)
                self.write("in.bin.zlib", b"previous output\n")
                before = harness.snapshot(self.work)
                result = self.run_program(["in.bin"], timeout=600)
                self.assertUnchanged(before)
                # Whether one block still holds the input, and whether two
                # forms fit, depends on how the system lays out the address
                # space; the count line shows the first, the last line the
                # second.
                possible = [[BANNER, OUT_OF_MEMORY], [BANNER, count_line(0), OUT_OF_MEMORY],
                            [BANNER, count_line(0), STREAM_ERROR]]
                expected = next((console for console in possible
                                 if result.stdout == self.console_bytes(console)), possible[0])
                self.assertConsole(result, expected, 1)

"""A 32-bit Windows program running out of address space, not of stream room.

Sizes below the stream's limit that no 32-bit process can hold: the run
must end with the out-of-memory line, exit status 1, and leave the folder as
it was. Only a 32-bit program is tested here; a 64-bit one would encode them.
"""

import struct
import unittest

import harness
from harness import BANNER, OUT_OF_MEMORY, CliTestCase, count_line

I386 = 0x014C  # IMAGE_FILE_MACHINE_I386

# The largest input a stream can hold: one block of that size does not fit
# between the program's image and the top of any 32-bit address space.
LARGEST_LOADABLE = 2_147_475_456
# Loads where the address space has one block this large, but the run then
# needs more than 4 GiB for the copy and the Base64 text beside it.
NEVER_ENCODABLE = 1536 << 20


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

    def sparse(self, name: str, size: int) -> str:
        """size zero bytes, without taking the disk space: no mark, no line end."""
        path = self.path(name)
        with open(path, "wb") as f:
            f.truncate(size)
        return path

    def run_out_of_memory(self, size: int):
        self.sparse("in.bin", size)
        self.write("in.bin.zlib", b"previous output\n")
        before = harness.snapshot(self.work)
        result = self.run_program(["in.bin"], timeout=600)
        self.assertUnchanged(before)
        return result

    def test_input_that_no_block_can_hold(self):
        result = self.run_out_of_memory(LARGEST_LOADABLE)
        self.assertConsole(result, [BANNER, OUT_OF_MEMORY], 1)

    def test_input_too_large_to_encode(self):
        # Whether the input itself still fits depends on how the system
        # lays out the address space; the copy or the text never does.
        result = self.run_out_of_memory(NEVER_ENCODABLE)
        loaded = [BANNER, count_line(0), OUT_OF_MEMORY]
        not_loaded = [BANNER, OUT_OF_MEMORY]
        self.assertConsole(result, loaded if result.stdout == self.console_bytes(loaded)
                           else not_loaded, 1)

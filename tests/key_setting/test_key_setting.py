#!/usr/bin/env python3
"""Checks the scramble-key build setting: which values configuring accepts,
that every accepted value reaches the build as exactly its bytes, and that the
placeholder key is announced."""

import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

KEY_SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "cmake" / "ScrambleKey.cmake"
CMAKE = sys.argv[1] if len(sys.argv) > 1 else "cmake"

# Every printable ASCII character other than space, shell and CMake syntax
# included, must work in some key.
ALL_PRINTABLE = bytes(range(0x21, 0x7F))
ACCEPTED_KEYS = [ALL_PRINTABLE[i : i + 39] for i in range(0, len(ALL_PRINTABLE) - 38, 28)] + [
    b'"\\;#$\'`' + b"x" * 32,
    b"${HOME}" + b"y" * 32,
    b"#" * 39,
]
REJECTED_KEYS = [
    (b"", "exactly 39 characters"),
    (b"k" * 38, "exactly 39 characters"),
    (b"k" * 40, "exactly 39 characters"),
    (b"k" * 19 + b" " + b"k" * 19, "character 20"),
    (b"k" * 38 + b"\x7f", "character 39"),
    (b"\xc3\xa4" + b"k" * 37, "character 1"),
]


class KeySetting(unittest.TestCase):
    def scratch_folder(self):
        """A folder that is removed when the test ends, passed or failed."""
        folder = tempfile.mkdtemp(prefix="kelmora-key-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        return folder

    def configure(self, *definitions):
        build = self.scratch_folder()
        # In script mode CMake's binary directory is the working directory.
        result = subprocess.run(
            [CMAKE, *definitions, "-P", str(KEY_SCRIPT)], capture_output=True, cwd=build
        )
        return result, pathlib.Path(build) / "generated"

    def assert_key_reaches_build(self, generated, key):
        self.assertEqual((generated / "scramble_key.hex").read_text().strip(), key.hex())
        source = (generated / "scramble_key.cpp").read_text()
        listed = bytes(int(v, 16) for v in re.findall(r"0x([0-9a-fA-F]{2})", source))
        self.assertEqual(listed, key)

    def test_accepted_keys_reach_the_build_byte_for_byte(self):
        for key in ACCEPTED_KEYS:
            with self.subTest(key=key):
                self.assertEqual(len(key), 39)
                result, generated = self.configure(b"-DKELMORA_SCRAMBLE_KEY=" + key)
                self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
                self.assert_key_reaches_build(generated, key)
                self.assertNotIn(b"placeholder", result.stderr)

    def test_rejected_keys_fail_with_a_clear_message(self):
        for key, reason in REJECTED_KEYS:
            with self.subTest(key=key):
                result, _ = self.configure(b"-DKELMORA_SCRAMBLE_KEY=" + key)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(reason, " ".join(result.stderr.decode(errors="replace").split()))

    def test_key_file_ignores_one_trailing_line_end(self):
        key = ACCEPTED_KEYS[0]
        cases = [(key, True), (key + b"\n", True), (key + b"\r\n", True), (key + b"\n\n", False)]
        key_file = pathlib.Path(self.scratch_folder()) / "key.txt"
        for content, accepted in cases:
            with self.subTest(content=content):
                key_file.write_bytes(content)
                result, generated = self.configure(f"-DKELMORA_SCRAMBLE_KEY_FILE={key_file}")
                self.assertEqual(result.returncode == 0, accepted, result.stderr.decode(errors="replace"))
                if accepted:
                    self.assert_key_reaches_build(generated, key)

    def test_placeholder_key_is_announced(self):
        result, _ = self.configure()
        self.assertEqual(result.returncode, 0)
        self.assertIn("placeholder scramble key", " ".join(result.stderr.decode().split()))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

"""Input paths as users type them, and the output beside the input."""

import os
import shutil
import stat
import subprocess
import tempfile

import harness
from harness import BANNER, SUCCESS, CliTestCase, count_line

CONTENT = b"Stand 2016-12-10\r\nLager 42\r\n"
PAYLOAD = b"Stand 2016-12-10\r\nLager 42"


class PathTest(CliTestCase):

    def encode(self, args, output: str, cwd=None):
        """Runs with args and expects the encoded CONTENT at output, nothing else new."""
        before = harness.snapshot(self.work)
        result = self.run_program(args, cwd=cwd)
        self.assertConsole(result, [BANNER, count_line(2), SUCCESS], 0)
        self.assertEncoded(self.path(output), PAYLOAD)
        self.assertUnchanged(before, allow_new=[output])

    def test_paths(self):
        # (label, file to create, arguments, output expected beside the input)
        cases = [
            ("blanks", "mit Leerzeichen/Stand vom Montag.txt",
             ["mit Leerzeichen/Stand vom Montag.txt"],
             "mit Leerzeichen/Stand vom Montag.txt.zlib"),
            ("umlauts", "Übersicht äöüß.txt", ["Übersicht äöüß.txt"], "Übersicht äöüß.txt.zlib"),
            ("outside the ANSI code page", "Ωmega.txt", ["Ωmega.txt"], "Ωmega.txt.zlib"),
            ("no extension", "snapshot", ["snapshot"], "snapshot.zlib"),
            ("two extensions kept", "snap.tar.txt", ["snap.tar.txt"], "snap.tar.txt.zlib"),
            ("relative folder", "sub/dir/in.txt", ["sub/dir/in.txt"], "sub/dir/in.txt.zlib"),
            ("through ..", "dotdot.txt", ["sub/../dotdot.txt"], "dotdot.txt.zlib"),
            ("absolute", "abs.txt", [self.program_path(self.path("abs.txt"))], "abs.txt.zlib"),
            ("extra arguments ignored", "first.txt", ["first.txt", "second.txt", "-x"],
             "first.txt.zlib"),
        ]
        if self.windows:
            # A pair of quotes before the path is no argument.
            cases.append(("empty quotes first", "quoted.txt", ["", "quoted.txt"],
                          "quoted.txt.zlib"))
        for label, created, args, output in cases:
            with self.subTest(label):
                self.write(created, CONTENT)
                os.makedirs(self.path("sub"), exist_ok=True)
                if label == "extra arguments ignored":
                    self.write("second.txt", CONTENT)
                self.encode([self.native_name(a) for a in args], output)

    def test_relative_path_from_another_folder(self):
        self.write("in.txt", CONTENT)
        os.makedirs(self.path("elsewhere"))
        self.encode([self.native_name("../in.txt")], "in.txt.zlib",
                    cwd=self.path("elsewhere"))

    def test_name_bytes_that_are_no_utf8(self):
        if self.windows:
            self.skipTest("Windows names are UTF-16")
        name = b"caf\xe9.txt"
        self.write(name, CONTENT)
        before = harness.snapshot(self.work)
        result = self.run_program([name])
        self.assertConsole(result, [BANNER, count_line(2), SUCCESS], 0)
        self.assertEncoded(os.path.join(os.fsencode(self.work), name + b".zlib"), PAYLOAD)
        self.assertUnchanged(before, allow_new=[os.fsdecode(name + b".zlib")])

    def test_names_in_an_encoding_that_does_not_round_trip(self):
        # In BIG5-HKSCS, 88 62 decodes to two characters (U+00CA U+0304) that
        # encode back differently; the name must reach the system as it came.
        if self.windows:
            self.skipTest("Windows names are UTF-16")
        locales = tempfile.mkdtemp(prefix="kelmora-locale-")
        self.addCleanup(shutil.rmtree, locales, ignore_errors=True)
        made = subprocess.run(["localedef", "-i", "zh_HK", "-f", "BIG5-HKSCS",
                               os.path.join(locales, "zh_HK.BIG5-HKSCS")],
                              capture_output=True)
        if made.returncode not in (0, 1) or not os.path.isdir(
                os.path.join(locales, "zh_HK.BIG5-HKSCS")):
            self.skipTest("cannot make the locale zh_HK.BIG5-HKSCS (Debian: locales)")
        env = {"LOCPATH": locales, "LC_ALL": "zh_HK.BIG5-HKSCS"}
        for name in (b"a\x88\x62b.txt", b"\x88\x64\xa4\x40.txt", b"\xa4\x40.txt"):
            with self.subTest(name=name):
                self.write(name, CONTENT)
                before = harness.snapshot(self.work)
                result = self.run_program([name], env=env)
                self.assertConsole(result, [BANNER, count_line(2), SUCCESS], 0)
                output = name + b".zlib"
                self.assertEncoded(os.path.join(os.fsencode(self.work), output), PAYLOAD)
                self.assertUnchanged(before, allow_new=[os.fsdecode(output)])

    def test_existing_output_is_replaced_not_appended(self):
        self.write("in.txt", CONTENT)
        self.write("in.txt.zlib", b"older and much longer output " * 4000)
        result = self.run_program(["in.txt"])
        self.assertConsole(result, [BANNER, count_line(2), SUCCESS], 0)
        self.assertEncoded(self.path("in.txt.zlib"), PAYLOAD)
        self.assertEqual(["in.txt", "in.txt.zlib"], sorted(os.listdir(self.work)))

    def test_output_permission_bits(self):
        if self.windows:
            self.skipTest("POSIX permission bits")
        self.write("in.txt", CONTENT)
        self.write("kept.txt", CONTENT)
        self.write("kept.txt.zlib", b"old", mode=0o604)
        for name, umask, expected in (("in.txt", 0o027, 0o640), ("in.txt", 0o002, 0o664),
                                      ("kept.txt", 0o077, 0o604)):
            with self.subTest(name=name, umask=oct(umask)):
                if name == "in.txt" and os.path.exists(self.path("in.txt.zlib")):
                    os.remove(self.path("in.txt.zlib"))
                result = self.run_program([name], umask=umask)
                self.assertConsole(result, [BANNER, count_line(2), SUCCESS], 0)
                mode = stat.S_IMODE(os.stat(self.path(name + ".zlib")).st_mode)
                self.assertEqual(oct(expected), oct(mode))
                self.assertEncoded(self.path(name + ".zlib"), PAYLOAD)

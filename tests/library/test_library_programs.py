#!/usr/bin/env python3
"""The shared library and the programs agree, in both directions.

For a few files, kelmora_encode with the built-in key gives exactly the bytes
KelmoraEnc writes, and KelmoraDec decodes and --checks what the library
wrote; for a damaged file and a file without payload, the library's failure
line is the one the program prints. The library itself exports exactly the
functions listed in lib/kelmora.symbols, under its SONAME libkelmora.so.1.

    test_library_programs.py --library PATH --encoder PATH --decoder PATH
"""

import argparse
import ctypes
import os
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zlib

SYMBOLS = pathlib.Path(__file__).resolve().parents[2] / "lib" / "kelmora.symbols"
SONAME = "libkelmora.so.1"
BOM = b"\xef\xbb\xbf"
ARGS = None


KEY_LENGTH = 39


class Failure(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("code", ctypes.c_int), ("offset", ctypes.c_uint64),
                ("line", ctypes.c_uint64), ("column", ctypes.c_uint64),
                ("text", ctypes.c_char * 512), ("reserved", ctypes.c_uint64 * 4)]

    def __init__(self):
        super().__init__()
        self.size = ctypes.sizeof(Failure)


def sanitizer_preload(library: str) -> str:
    """What a sanitized library needs loaded first, or '': the AddressSanitizer
    runtime, and the C++ runtime whose throw it intercepts."""
    needed = subprocess.run(["ldd", library], capture_output=True, text=True, check=True).stdout
    paths = dict(re.findall(r"^\s*(libasan|libstdc\+\+)\.so\S*\s+=>\s+(\S+)", needed,
                            re.MULTILINE))
    if "libasan" not in paths:
        return ""
    return " ".join(paths[name] for name in ("libasan", "libstdc++") if name in paths)


def load(library: str):
    lib = ctypes.CDLL(library)
    pointer = ctypes.POINTER(ctypes.c_uint8)
    lib.kelmora_built_in_key.restype = pointer
    lib.kelmora_encode.argtypes = [ctypes.c_char_p, ctypes.c_size_t, pointer, ctypes.c_size_t,
                                   ctypes.c_void_p, ctypes.POINTER(pointer),
                                   ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(Failure)]
    lib.kelmora_free.argtypes = [ctypes.c_void_p]
    lib.kelmora_check.argtypes = [ctypes.c_char_p, ctypes.c_size_t, pointer, ctypes.c_size_t,
                                  ctypes.POINTER(Failure)]
    lib.kelmora_check_against.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p,
                                          ctypes.c_size_t, pointer, ctypes.c_size_t,
                                          ctypes.POINTER(Failure)]
    return lib


def program_environment() -> dict:
    env = {k: v for k, v in os.environ.items() if k not in ("LANG", "LANGUAGE", "LC_CTYPE",
                                                            "LC_MESSAGES", "LD_PRELOAD")}
    env["LC_ALL"] = "C.UTF-8"
    if "KELMORA_PRELOADED" in env:
        env["ASAN_OPTIONS"] = env.pop("KELMORA_PRELOADED")
    return env


class LibraryAndPrograms(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.lib = load(ARGS.library_soname)
        cls.key = cls.lib.kelmora_built_in_key()

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="kelmora-library-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def path(self, name: str) -> str:
        return os.path.join(self.work, name)

    def write(self, name: str, content: bytes) -> str:
        with open(self.path(name), "wb") as f:
            f.write(content)
        return self.path(name)

    def read(self, name: str) -> bytes:
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_program(self, program: str, *args: str) -> subprocess.CompletedProcess:
        # KelmoraEnc waits for Enter before it ends.
        return subprocess.run([program, *args], cwd=self.work, input=b"\n", capture_output=True,
                              env=program_environment(), timeout=120)

    def encode(self, content: bytes):
        """kelmora_encode's code, bytes and failure line."""
        output = ctypes.POINTER(ctypes.c_uint8)()
        size = ctypes.c_size_t(0)
        failure = Failure()
        code = self.lib.kelmora_encode(content, len(content), self.key, KEY_LENGTH, None,
                                       ctypes.byref(output), ctypes.byref(size),
                                       ctypes.byref(failure))
        data = ctypes.string_at(output, size.value) if output else b""
        self.lib.kelmora_free(output)
        return code, data, failure.text.decode("utf-8")

    def test_library_writes_what_the_encoder_writes_and_the_decoder_reads_it(self):
        rng = random.Random(7)
        text = b"Zeile 1\r\nZeile 2 mit Inhalt"
        cases = [
            ("text lines behind a mark", BOM + text + b"\r\n", text),
            ("mark alone", BOM, b""),
            ("45 bytes, one whole line", bytes(range(45)), bytes(range(45))),
            ("random bytes", b"x" + rng.randbytes(150_000) + b"x", None),
        ]
        for i, (label, content, payload) in enumerate(cases):
            with self.subTest(label):
                if payload is None:
                    payload = content
                source = self.write(f"case{i}.txt", content)
                ran = self.run_program(ARGS.encoder, source)
                self.assertEqual(0, ran.returncode, ran)
                code, data, line = self.encode(content)
                self.assertEqual((0, ""), (code, line))
                self.assertEqual(self.read(f"case{i}.txt.zlib"), data,
                                 "kelmora_encode and KelmoraEnc wrote different bytes")

                self.write(f"lib{i}.zlib", data)
                ran = self.run_program(ARGS.decoder, f"lib{i}.zlib")
                self.assertEqual(0, ran.returncode, ran)
                self.assertEqual(payload, self.read(f"lib{i}"), "KelmoraDec's payload")
                ran = self.run_program(ARGS.decoder, "--check", f"lib{i}.zlib", source)
                self.assertEqual(0, ran.returncode, ran)

    def test_failure_lines_are_those_the_programs_print(self):
        good = zlib.compress(b"QUJD\n")
        cases = [
            ("CR in the text", zlib.compress(b"QUJD\r\n")),
            ("bytes after the end", good + b"\0"),
            ("cut short", good[:-1]),
        ]
        for label, content in cases:
            with self.subTest(label):
                self.write("damaged.zlib", content)
                ran = self.run_program(ARGS.decoder, "--check", "damaged.zlib")
                self.assertEqual(1, ran.returncode, ran)
                failure = Failure()
                code = self.lib.kelmora_check(content, len(content), self.key, KEY_LENGTH,
                                              ctypes.byref(failure))
                self.assertNotEqual(0, code)
                self.assertEqual(ran.stdout.decode("utf-8"),
                                 failure.text.decode("utf-8") + "\r\n")

        # A source the encoder refuses, in the encoder and in the check.
        source = self.write("empty.txt", b"\r\n")
        ran = self.run_program(ARGS.encoder, source)
        self.assertEqual(1, ran.returncode, ran)
        code, data, line = self.encode(b"\r\n")
        self.assertEqual((10, b""), (code, data))  # KELMORA_ERR_NO_PAYLOAD
        self.assertEqual(line, ran.stdout.decode("utf-8").split("\r\n")[-2])  # after the banner
        self.write("good.zlib", good)
        ran = self.run_program(ARGS.decoder, "--check", "good.zlib", source)
        failure = Failure()
        self.lib.kelmora_check_against(good, len(good), b"\r\n", 2, self.key, KEY_LENGTH,
                                       ctypes.byref(failure))
        self.assertEqual(ran.stdout.decode("utf-8"), failure.text.decode("utf-8") + "\r\n")

    def test_exports_exactly_the_listed_functions_under_its_soname(self):
        listed = {}
        for line in SYMBOLS.read_text().splitlines():
            if line and not line.startswith("#"):
                name, version = line.split()
                listed[name] = "KELMORA_" + version
        dump = subprocess.run(["nm", "-D", "--defined-only", ARGS.library], capture_output=True,
                              text=True, check=True).stdout
        functions = {}
        others = []
        for line in dump.splitlines():
            fields = line.split()
            kind, (name, _, node) = fields[-2], fields[-1].partition("@@")
            if kind == "T":
                functions[name] = node
            elif kind != "A":  # the version nodes, KELMORA_1.3 and on
                others.append(line)
        # Each function in the version node of the release that brought it.
        self.assertEqual(listed, functions)
        self.assertEqual([], others, "other symbols the library makes visible")

        headers = subprocess.run(["objdump", "-p", ARGS.library], capture_output=True, text=True,
                                 check=True).stdout
        self.assertRegex(headers, r"\n\s*SONAME\s+" + re.escape(SONAME) + r"\n")
        # The name programs load it by stands beside it.
        self.assertEqual(os.path.realpath(ARGS.library_soname), os.path.realpath(ARGS.library))


    def test_static_library_defines_no_global_name_but_the_api(self):
        listed = {line.split()[0] for line in SYMBOLS.read_text().splitlines()
                  if line and not line.startswith("#")}
        dump = subprocess.run(["nm", "-g", "--defined-only", ARGS.static_library],
                              capture_output=True, text=True, check=True).stdout
        names = {line.split()[-1] for line in dump.splitlines()
                 if line and not line.endswith(":") and len(line.split()) == 3}
        self.assertEqual(sorted(listed), sorted(names))
        # Nor anything of the tools that the API does not need.
        everything = subprocess.run(["nm", ARGS.static_library], capture_output=True, text=True,
                                    check=True).stdout
        for part in ("RemovePendingFile", "SaveStreamToFile", "ConsoleLines", "SignalHandler"):
            self.assertNotIn(part, everything)


def main() -> int:
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", required=True, help="the built libkelmora.so.1.x.y")
    parser.add_argument("--encoder", required=True)
    parser.add_argument("--decoder", required=True)
    parser.add_argument("--static-library", required=True, help="the built libkelmora.a")
    ARGS = parser.parse_args()
    ARGS.library_soname = os.path.join(os.path.dirname(ARGS.library), SONAME)
    # A sanitized library loads only into a process that has its runtime first.
    preload = sanitizer_preload(ARGS.library)
    if preload and "KELMORA_PRELOADED" not in os.environ:
        # Python's own leaks are none of the test's business; the programs'
        # are, so they get the options as they were.
        env = dict(os.environ, LD_PRELOAD=preload,
                   KELMORA_PRELOADED=os.environ.get("ASAN_OPTIONS", ""),
                   ASAN_OPTIONS="detect_leaks=0:" + os.environ.get("ASAN_OPTIONS", ""))
        os.execve(sys.executable, [sys.executable, *sys.argv], env)
    program = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

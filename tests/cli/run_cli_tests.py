#!/usr/bin/env python3
"""Runs the built KelmoraEnc as a user would and checks every byte it leaves.

    run_cli_tests.py --program PATH --platform linux|windows --key-hex-file FILE
                     --emulator "EMULATOR" [--sanitized] [--posix-fallbacks] [--windows-helper PATH]
                     [--decoder PATH]
                     [-k PATTERN ...]

--emulator is CMake's ;-separated emulator command (empty for a native build),
put before every command line that starts a program of the build.
"""

import argparse
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402
import wine  # noqa: E402

# The exit status for ctest's SKIP_RETURN_CODE, as the emulator gives it.
SKIPPED = 77

MODULES = [
    "test_encoding",
    "test_paths",
    "test_input_failures",
    "test_save_failures",
    "test_save_descriptors",
    "test_output_kinds",
    "test_save_sticky",
    "test_memory",
    "test_address_space",
    "test_console",
    "test_decoder",
    "test_save_kills",
]


def windows_console_encoding(config) -> str:
    """The ANSI code page the program's console text will be in."""
    if config.helper is None:
        print("no --windows-helper: assuming ANSI code page 1252")
        return "cp1252"
    if wine.is_wine(config.emulator):
        harness.SERVERS.ensure(config.emulator, False, config.program)
    asked = subprocess.run(config.emulator + [config.helper, "code-pages"],
                           env=harness.program_environment(),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    if asked.returncode == SKIPPED:
        # The emulator cannot run the build's programs on this machine.
        sys.stdout.write(asked.stderr.decode(errors="replace"))
        sys.exit(SKIPPED)
    asked.check_returncode()
    answer = asked.stdout.split()
    print(f"ANSI code page {answer[0].decode()}, OEM code page {answer[1].decode()}")
    return "cp" + answer[0].decode()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--platform", required=True, choices=["linux", "windows"])
    parser.add_argument("--key-hex-file", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("--posix-fallbacks", action="store_true")
    parser.add_argument("--windows-helper", default=None,
                        help="kelmora_cli_helper.exe: holds files open, takes standard "
                             "channels away, tells the code pages")
    parser.add_argument("--decoder", default=None, help="KelmoraDec, for its round trips")
    parser.add_argument("-k", dest="patterns", action="append", default=[],
                        help="only tests whose name contains this text")
    args = parser.parse_args()

    program = os.path.abspath(args.program)
    if not os.path.isfile(program):
        parser.error(f"no program at {program}")
    harness.CONFIG = harness.Config(
        program=program,
        platform=args.platform,
        key=harness.load_key(args.key_hex_file),
        emulator=[part for part in args.emulator.split(";") if part],
        sanitized=args.sanitized,
        posix_fallbacks=args.posix_fallbacks,
        helper=os.path.abspath(args.windows_helper) if args.windows_helper else None,
        decoder=os.path.abspath(args.decoder) if args.decoder else None,
    )
    if harness.CONFIG.windows:
        harness.CONFIG.console_encoding = windows_console_encoding(harness.CONFIG)

    loader = unittest.TestLoader()
    if args.patterns:
        loader.testNamePatterns = [f"*{p}*" for p in args.patterns]
    suite = unittest.TestSuite(loader.loadTestsFromName(name) for name in MODULES)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs the built KelmoraEnc as a user would and checks every byte it leaves.

    run_cli_tests.py --program PATH --platform linux|windows --key-hex-file FILE
                     --emulator "EMULATOR" [--sanitized] [--hold-helper PATH]
                     [-k PATTERN ...]

--emulator is CMake's ;-separated emulator command (empty for a native build),
put before every command line that starts a program of the build.
"""

import argparse
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402

MODULES = [
    "test_encoding",
    "test_paths",
    "test_input_failures",
    "test_save_failures",
    "test_memory",
    "test_console",
]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--platform", required=True, choices=["linux", "windows"])
    parser.add_argument("--key-hex-file", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("--hold-helper", default=None,
                        help="Windows program that holds a file open while it runs the tool")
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
        hold_helper=os.path.abspath(args.hold_helper) if args.hold_helper else None,
    )

    loader = unittest.TestLoader()
    if args.patterns:
        loader.testNamePatterns = [f"*{p}*" for p in args.patterns]
    suite = unittest.TestSuite(loader.loadTestsFromName(name) for name in MODULES)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

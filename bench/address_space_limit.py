#!/usr/bin/env python3
"""The largest input the 32-bit Windows build encodes before EOutOfMemory.

    bench/address_space_limit.py [--build build/windows-x86] [--kind zeros|text|random]
                                 [--step MIB] [--low MIB] [--high MIB]
                                 [--only with-flag|without-flag]

Runs build/windows-x86/KelmoraEnc.exe under the 32-bit wine (the build's
launcher), once as built and once from a copy whose large-address-aware flag
is cleared, and searches by halving for the largest input that still
encodes. A run counts as encoded when it ends with "Erfolgreich kodiert!"
and status 0; every other run must end with the EOutOfMemory line and
status 1, else the search stops. What limits the size is address space, not
the machine's memory: the run holds the input, its scrambled copy and the
Base64 text, about 3.4 times the input at its peak.

Input kinds: zero bytes (sparse files, quick to make; the scrambled copy
repeats the key, so the compressed output is tiny and compression quick),
snapshot-like text lines (compress well), or random bytes (the least
compressible: the output is as large as the input).
Too slow for the test suite: each run of the search moves hundreds of MiB
through the emulator.
"""

import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MIB = 1 << 20
LARGE_ADDRESS_AWARE = 0x0020  # IMAGE_FILE_LARGE_ADDRESS_AWARE
SUCCESS = "Erfolgreich kodiert!".encode("cp1252")
OUT_OF_MEMORY = "EOutOfMemory: Zu wenig Arbeitsspeicher".encode("cp1252")


def characteristics_offset(image: bytes) -> int:
    """Where the COFF header's Characteristics field lies in a PE image."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise SystemExit("not a PE image")
    return pe + 4 + 18


def copy_without_flag(program: str, folder: str) -> str:
    with open(program, "rb") as f:
        image = bytearray(f.read())
    at = characteristics_offset(image)
    flags = struct.unpack_from("<H", image, at)[0]
    struct.pack_into("<H", image, at, flags & ~LARGE_ADDRESS_AWARE)
    copy = os.path.join(folder, "KelmoraEnc-2GiB.exe")
    with open(copy, "wb") as f:
        f.write(image)
    return copy


def has_flag(program: str) -> bool:
    with open(program, "rb") as f:
        image = f.read(4096)
    return bool(struct.unpack_from("<H", image, characteristics_offset(image))[0]
                & LARGE_ADDRESS_AWARE)


def emulator(build: str) -> list:
    return ["env", "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=", "WINEARCH=win32",
            f"WINEPREFIX={os.path.join(build, 'wineprefix')}",
            "WINESERVER=/usr/lib/wine/wineserver",
            os.path.join(ROOT, "cmake", "wine32-launcher.sh")]


def write_source(path: str, kind: str, size: int):
    """size bytes of the kind; no mark at the start, no line end at the end."""
    rng = random.Random(1210)
    with open(path, "wb") as f:
        if kind == "random":
            left = size
            while left:
                piece = rng.randbytes(min(left, 64 * MIB))
                f.write(piece)
                left -= len(piece)
        else:
            lines = [f"Zeile {i:07d};Wert={rng.randrange(10**9)};Status=OK\r\n".encode()
                     for i in range(50000)]
            block = b"".join(lines)
            left = size
            while left:
                f.write(block[:left])
                left -= min(left, len(block))
        f.seek(0)
        f.write(b"A")
        f.seek(size - 1)
        f.write(b"Z")


def encodes(command: list, program: str, folder: str, source, size: int) -> bool:
    name = os.path.join(folder, "in.bin")
    if source is None:
        with open(name, "wb") as dst:
            dst.truncate(size)
    else:
        with open(source, "rb") as src, open(name, "wb") as dst:
            left = size
            while left:
                piece = src.read(min(left, 64 * MIB))
                dst.write(piece)
                left -= len(piece)
            dst.seek(size - 1)
            dst.write(b"Z")
    started = time.monotonic()
    run = subprocess.run(command + [program, "in.bin"], cwd=folder, stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=3600)
    seconds = time.monotonic() - started
    output = os.path.join(folder, "in.bin.zlib")
    ok = run.returncode == 0 and SUCCESS in run.stdout
    if not ok and not (run.returncode == 1 and run.stdout.rstrip().endswith(OUT_OF_MEMORY)):
        raise SystemExit(f"{size} bytes: neither encoded nor EOutOfMemory "
                         f"(status {run.returncode}): {run.stdout!r} {run.stderr[-500:]!r}")
    if not ok and os.path.exists(output):
        raise SystemExit(f"{size} bytes: EOutOfMemory left {output} behind")
    leftovers = sorted(set(os.listdir(folder)) - {"in.bin", "in.bin.zlib"})
    if leftovers:
        raise SystemExit(f"{size} bytes: left behind {leftovers}")
    print(f"  {size / MIB:9.1f} MiB: {'encoded' if ok else 'EOutOfMemory'} ({seconds:.0f} s)",
          flush=True)
    for leftover in (name, output):
        if os.path.exists(leftover):
            os.remove(leftover)
    return ok


def largest(command, program, folder, source, low, high, step) -> int:
    """Largest size in [low, high) MiB steps that encodes; low must encode."""
    if not encodes(command, program, folder, source, low):
        raise SystemExit(f"{low} bytes do not encode at all")
    while high - low > step:
        middle = (low + high) // 2 // step * step
        if encodes(command, program, folder, source, middle):
            low = middle
        else:
            high = middle
    return low


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "windows-x86"))
    parser.add_argument("--kind", choices=["zeros", "text", "random"], default="zeros")
    parser.add_argument("--step", type=int, default=8, help="resolution in MiB")
    parser.add_argument("--low", type=int, default=64, help="MiB that surely encode")
    parser.add_argument("--high", type=int, default=2047, help="MiB that surely fail")
    parser.add_argument("--scratch", default=None, help="folder for the inputs")
    parser.add_argument("--only", choices=["with-flag", "without-flag"], default=None,
                        help="measure one of the two programs only")
    args = parser.parse_args()

    program = os.path.join(os.path.abspath(args.build), "KelmoraEnc.exe")
    if not os.path.isfile(program):
        raise SystemExit(f"no program at {program}: cmake --workflow --preset windows-x86")
    command = emulator(os.path.abspath(args.build))
    folder = tempfile.mkdtemp(prefix="kelmora-limit-", dir=args.scratch)
    try:
        source = None
        if args.kind != "zeros":
            source = os.path.join(folder, "source.bin")
            write_source(source, args.kind, args.high * MIB)
        run_folder = os.path.join(folder, "run")
        os.mkdir(run_folder)
        results = []
        if not has_flag(program):
            raise SystemExit(f"{program} is not large-address-aware")
        programs = [("large-address-aware", "with-flag", program),
                    ("flag cleared", "without-flag", copy_without_flag(program, folder))]
        for label, _, exe in (p for p in programs if args.only in (None, p[1])):
            print(f"{label}:", flush=True)
            size = largest(command, exe, run_folder, source, args.low * MIB, args.high * MIB,
                           args.step * MIB)
            results.append((label, size))
        print(f"\nLargest {args.kind} input encoded, to {args.step} MiB:")
        for label, size in results:
            print(f"  {label:24s} {size / MIB:8.0f} MiB ({size} bytes)")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

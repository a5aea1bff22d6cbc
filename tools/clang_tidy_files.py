#!/usr/bin/env python3
"""Runs clang-tidy over the files of a compile database, side by side on every
core, and prints only what it finds, in the files and in the project's
headers they include (HEADER_REGEX, matched against a header's full path).

A file whose last check was clean is not parsed again while nothing that
decides its result has changed: the clang-tidy binary, the .clang-tidy
settings and the header filter, the file's compile command and its
preprocessed text (the file with every header it includes, comments kept for
NOLINT). Those go into one hash; a clean check leaves an empty file of that
name in the cache folder. Findings
are never cached, so they show on every run until they are mended. Entries
this run did not ask for belong to older versions of the files and are
removed.

    clang_tidy_files.py CLANG_TIDY BUILD_DIR FILE_REGEX HEADER_REGEX
"""

import concurrent.futures
import hashlib
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys
import threading

# clang-tidy's own counts on standard error; they say nothing on a clean run.
NOISE = re.compile(rb"^(\d+ warnings?( and \d+ errors?)? generated\.|Suppressed \d+ warnings.*|"
                   rb"Use -header-filter=.*)$")
# Output and dependency-file options of a compile command; preprocessing
# replaces them with its own.
DROPPED_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
DROPPED = {"-c", "-MD", "-MMD"}


def compile_arguments(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def preprocess_command(arguments):
    kept, skip = [], False
    for argument in arguments:
        if skip:
            skip = False
        elif argument in DROPPED_WITH_VALUE:
            skip = True
        elif argument not in DROPPED:
            kept.append(argument)
    return kept + ["-E", "-CC", "-o", "-"]


def settings_digest(tidy, top, header_filter):
    digest = hashlib.sha256()
    digest.update(subprocess.run([tidy, "--version"], capture_output=True, check=True).stdout)
    digest.update(header_filter.encode() + b"\0")
    for settings in sorted(pathlib.Path(top).rglob(".clang-tidy")):
        if "build" not in settings.relative_to(top).parts:
            digest.update(str(settings).encode() + b"\0" + settings.read_bytes())
    return digest.digest()


def check_key(entry, settings):
    """The hash of everything that decides the file's result, or None when
    the file does not preprocess (clang-tidy then reports why)."""
    arguments = compile_arguments(entry)
    preprocessed = subprocess.run(preprocess_command(arguments), cwd=entry["directory"],
                                  capture_output=True)
    if preprocessed.returncode != 0:
        return None
    digest = hashlib.sha256(settings)
    digest.update("\0".join([entry["directory"], entry["file"]] + arguments).encode())
    digest.update(preprocessed.stdout)
    return digest.hexdigest()


def main():
    tidy, build, pattern, header_filter = sys.argv[1:5]
    build = pathlib.Path(build).resolve()
    top = pathlib.Path(__file__).resolve().parents[1]
    selected = re.compile(pattern)
    entries = {}
    for entry in json.loads((build / "compile_commands.json").read_text()):
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if selected.search(path):
            entries.setdefault(path, entry)
    if not entries:
        print(f"clang_tidy_files.py: no file in {build}/compile_commands.json matches {pattern}",
              file=sys.stderr)
        return 2

    cache = build / "tidy-cache"
    cache.mkdir(exist_ok=True)
    settings = settings_digest(tidy, top, header_filter)
    used, print_lock = set(), threading.Lock()

    def check(path):
        """True when the file is clean; prints its findings otherwise."""
        key = check_key(entries[path], settings)
        if key is not None:
            used.add(key)
            if (cache / key).exists():
                return True, True
        result = subprocess.run([tidy, "-p", str(build), "--quiet",
                                 f"--header-filter={header_filter}", path], capture_output=True)
        report = result.stdout + b"".join(
            line for line in result.stderr.splitlines(keepends=True)
            if not NOISE.match(line.rstrip(b"\r\n")))
        clean = result.returncode == 0 and not report.strip()
        if clean and key is not None:
            (cache / key).touch()
        elif not clean:
            with print_lock:
                sys.stdout.buffer.write(report if report.strip() else
                                        f"{path}: clang-tidy ended with status "
                                        f"{result.returncode}\n".encode())
                sys.stdout.flush()
        return clean, False

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(check, sorted(entries)))

    # Results of earlier versions of the files are never asked for again.
    for stale in cache.iterdir():
        if stale.name not in used:
            stale.unlink()

    failed = sum(1 for clean, _ in results if not clean)
    unchanged = sum(1 for _, cached in results if cached)
    summary = (f"clang-tidy: {len(results)} files, {unchanged} unchanged since their last "
               f"clean check")
    if failed:
        print(f"{summary}, {failed} with findings", file=sys.stderr)
        return 1
    print(f"{summary}, no findings")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Rewrites zip files so that their bytes follow from the names, the modes and
the contents of the files inside alone.

An archive made the ordinary way also records each file's time, its owner's
user and group numbers and the order in which the folder listed it; two
builds of the same sources then give different bytes. Here every entry gets
the time SOURCE_DATE_EPOCH (seconds since 1970, UTC), mode 755 or 644 (after
the owner's execute bit), no owner, and the entries are sorted by name.

    normalize_zip.py ZIP...
"""

import os
import sys
import time
import zipfile

DOS_EPOCH = 315532800  # 1980-01-01, the earliest time a zip entry can hold


def normalize(path: str, stamp: tuple) -> None:
    with zipfile.ZipFile(path) as old:
        entries = [(info, old.read(info)) for info in old.infolist()]
    entries.sort(key=lambda entry: entry[0].filename)
    temporary = path + ".normalizing"
    with zipfile.ZipFile(temporary, "w") as new:
        for info, data in entries:
            fresh = zipfile.ZipInfo(info.filename, stamp)
            fresh.create_system = 3  # Unix: the modes below are read as Unix modes
            executable = info.is_dir() or (info.external_attr >> 16) & 0o100
            if info.is_dir():
                fresh.external_attr = (0o40755 << 16) | 0x10
                fresh.compress_type = zipfile.ZIP_STORED
            else:
                fresh.external_attr = (0o100755 if executable else 0o100644) << 16
                fresh.compress_type = zipfile.ZIP_DEFLATED
            new.writestr(fresh, data, compresslevel=9)
    os.replace(temporary, path)


def main() -> int:
    epoch = max(int(os.environ.get("SOURCE_DATE_EPOCH", DOS_EPOCH)), DOS_EPOCH)
    stamp = time.gmtime(epoch)[:6]
    for path in sys.argv[1:]:
        normalize(path, stamp)
    return 0


if __name__ == "__main__":
    sys.exit(main())

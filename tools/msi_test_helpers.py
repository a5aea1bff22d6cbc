#!/usr/bin/env python3
"""Reads what the installer test needs to look at, without wine:

    msi_test_helpers.py shortcut FILE.lnk
        target, arguments and working folder of a shell link, one a line
    msi_test_helpers.py products PREFIX NAME
        the installed products whose uninstall entry's name starts with
        NAME, in both registry files of a wine prefix: "CODE VERSION" a line
    msi_test_helpers.py registry PREFIX TEXT
        every key of both registry files whose path or values hold TEXT,
        one backslash between its parts

The registry files are read as wine writes them: the server must have
ended (wineserver -w), since it keeps changes in memory for a while.
"""

import re
import struct
import sys
from pathlib import Path

# Shell link flags
HAS_ID_LIST, HAS_LINK_INFO = 0x1, 0x2
STRINGS = ((0x4, "name"), (0x8, "relative path"), (0x10, "working folder"),
           (0x20, "arguments"), (0x40, "icon"))
IS_UNICODE = 0x80


def shortcut(path: str) -> list:
    data = Path(path).read_bytes()
    if data[:4] != b"\x4c\0\0\0":
        raise SystemExit(f"{path} is not a shell link")
    (flags,) = struct.unpack_from("<I", data, 0x14)
    at = 0x4C
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = ""
    if flags & HAS_LINK_INFO:
        size, header, info_flags, _, base = struct.unpack_from("<IIIII", data, at)
        if info_flags & 1:  # a local path
            end = data.index(b"\0", at + base)
            target = data[at + base : end].decode("cp1252")
        at += size
    strings = {}
    for flag, name in STRINGS:
        if flags & flag:
            (count,) = struct.unpack_from("<H", data, at)
            width = 2 if flags & IS_UNICODE else 1
            raw = data[at + 2 : at + 2 + count * width]
            # wine counts the terminating NUL as well
            strings[name] = raw.decode("utf-16-le" if width == 2 else "cp1252").rstrip("\0")
            at += 2 + count * width
    return [target, strings.get("arguments", ""), strings.get("working folder", "")]


def registry_keys(prefix: str):
    """(key, lines) of every key in system.reg and user.reg."""
    for name in ("system.reg", "user.reg"):
        key, lines = None, []
        text = (Path(prefix) / name).read_text(encoding="utf-8", errors="replace")
        for line in text.splitlines():
            match = re.match(r"^\[(.*)\] \d+$", line)
            if match:
                if key is not None:
                    yield key, lines
                key, lines = match.group(1), []
            elif key is not None:
                lines.append(line)
        if key is not None:
            yield key, lines


def unescape(value: str) -> str:
    return re.sub(r"\\x([0-9a-fA-F]{1,4})", lambda m: chr(int(m.group(1), 16)), value)


def products(prefix: str, name: str) -> list:
    found = []
    for key, lines in registry_keys(prefix):
        match = re.search(r"\\\\Uninstall\\\\(\{[0-9A-Fa-f-]{36}\})$", key)
        if not match:
            continue
        values = dict(re.match(r'^"([^"]*)"="(.*)"$', line).groups()
                      for line in lines if re.match(r'^"([^"]*)"="(.*)"$', line))
        if unescape(values.get("DisplayName", "")).startswith(name):
            found.append(f"{match.group(1)} {values.get('DisplayVersion', '')}")
    return found


def registry(prefix: str, text: str) -> list:
    text = text.lower()
    return [key.replace("\\\\", "\\") for key, lines in registry_keys(prefix)
            if text in unescape(key).lower() or any(text in unescape(l).lower() for l in lines)]


def main() -> int:
    command, *args = sys.argv[1:]
    result = {"shortcut": shortcut, "products": products, "registry": registry}[command](*args)
    for line in result:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Makes the Windows installer (.msi) of one architecture from the zip of the
same build, so that the installed files are the zip's bytes.

    make_msi.py [--version X.Y.Z] ZIP OUTPUT-FOLDER

ZIP is kelmora-tools-<version>-win64.zip or -win32.zip; the package lands
beside the others as kelmora-tools-<version>-win64.msi (or -win32.msi).
--version gives the package a version of its own in place of the zip's (the
package check builds an older one to upgrade from).

wixl (Debian's msitools) builds packaging/windows/kelmora-tools.wxs. The
codes the installer tells products and components apart by are derived from
names, so the same build gives the same codes: the product code from the
version and architecture, each component's code from its name and the
architecture. wixl stamps the summary with the time and a random package
code; both are set here afterwards, the time to SOURCE_DATE_EPOCH and the
package code to one derived from everything the package holds. The summary
also names the package's language, which wixl leaves at 1033, its title,
which wixl writes in English, and its texts, which wixl writes in UTF-8
though the summary says code page 1252.

Debian's python3 runs this (olefile, python3-olefile, rewrites the summary).
"""

import argparse
import hashlib
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import uuid
import zipfile

import olefile

TOP = pathlib.Path(__file__).resolve().parent.parent
WXS = TOP / "packaging" / "windows" / "kelmora-tools.wxs"
# Never to change: the codes of every package ever built come from it.
NAMESPACE = uuid.UUID("2FA4EF86-6679-4E75-BC71-70F97F523A51")
LANGUAGE = 1031  # German (Germany)
ARCHITECTURES = {"win64": "x64", "win32": "x86"}

SUMMARY_STREAM = "\x05SummaryInformation"
PID_TITLE, PID_TEMPLATE, PID_REVISION, PID_CREATED, PID_SAVED = 2, 7, 9, 12, 13
# title, subject, author, keywords, comments, template, package code
PIDS_TEXT = (2, 3, 4, 5, 6, 7, 9)
# wixl's title is "Installation Database".
TITLE = "Installationsdatenbank"
VT_LPSTR, VT_FILETIME = 30, 64
FILETIME_1970 = 116444736000000000  # 100 ns steps from 1601 to 1970


def code(name: str) -> str:
    return str(uuid.uuid5(NAMESPACE, name)).upper()


def unpack(zip_path: pathlib.Path, folder: pathlib.Path, epoch: int) -> None:
    """The zip's one top folder's content into folder, every file of time epoch.

    The cabinet inside the package records each file's time; the zip's own
    times would come back in the local time zone.
    """
    with zipfile.ZipFile(zip_path) as archive:
        for info in archive.infolist():
            parts = pathlib.PurePosixPath(info.filename).parts
            if info.is_dir() or len(parts) < 2:
                continue
            target = folder.joinpath(*parts[1:])
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(archive.read(info))
            os.utime(target, (epoch, epoch))


def set_summary(msi: pathlib.Path, template: str, revision: str, epoch: int) -> None:
    """Rewrites the summary's title, template, package code and two times in
    place, and its texts in the code page it names.

    Each value keeps its room, so the stream keeps its size and the
    compound file's layout stays as wixl wrote it.
    """
    with olefile.OleFileIO(str(msi), write_mode=True) as ole:
        data = bytearray(ole.openstream(SUMMARY_STREAM).read())
        (section,) = struct.unpack_from("<I", data, 44)
        (count,) = struct.unpack_from("<I", data, section + 4)
        places = {}
        for index in range(count):
            pid, offset = struct.unpack_from("<II", data, section + 8 + 8 * index)
            places[pid] = section + offset
        filetime = struct.pack("<Q", FILETIME_1970 + epoch * 10_000_000)
        texts = {PID_TITLE: TITLE, PID_TEMPLATE: template, PID_REVISION: revision}
        for pid in PIDS_TEXT:
            at = places.get(pid)
            if at is None:
                continue
            kind, length = struct.unpack_from("<II", data, at)
            old = bytes(data[at + 8 : at + 8 + length]).rstrip(b"\0")
            # wixl writes UTF-8 beside a summary code page of 1252.
            text = texts.get(pid, old.decode("utf-8"))
            new = text.encode("cp1252") + b"\0"
            # A string's room: its length with the NUL, rounded up to 4.
            # Properties are found by their offsets, so a shorter string
            # may leave more than 3 bytes of padding.
            room = (length + 3) // 4 * 4
            if kind != VT_LPSTR or len(new) > room:
                raise SystemExit(
                    f"make_msi.py: summary property {pid} is {old!r}, cannot become {text}")
            struct.pack_into("<I", data, at + 4, len(new))
            data[at + 8 : at + 8 + room] = new.ljust(room, b"\0")
        for pid in (PID_CREATED, PID_SAVED):
            at = places[pid]
            if struct.unpack_from("<I", data, at)[0] != VT_FILETIME:
                raise SystemExit(f"make_msi.py: summary property {pid} is not a time")
            data[at + 4 : at + 12] = filetime
        ole.write_stream(SUMMARY_STREAM, bytes(data))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", help="the package's version in place of the zip's (X.Y.Z)")
    parser.add_argument("zip", type=pathlib.Path)
    parser.add_argument("out", type=pathlib.Path)
    args = parser.parse_args()

    match = re.fullmatch(r"kelmora-tools-((\d+\.\d+\.\d+)(~placeholder)?)-(win64|win32)\.zip",
                         args.zip.name)
    if not match:
        raise SystemExit(
            f"make_msi.py: {args.zip.name} is not kelmora-tools-VERSION-win64/win32.zip")
    package_version, version, placeholder, bits = match.groups()
    if args.version:
        if not re.fullmatch(r"\d+\.\d+\.\d+", args.version):
            raise SystemExit(f"make_msi.py: --version {args.version} is not X.Y.Z")
        version = args.version
        package_version = version + (placeholder or "")
    arch = ARCHITECTURES[bits]
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))

    wxs_text = WXS.read_text(encoding="utf-8")
    defines = {
        "Arch": arch,
        "Placeholder": "yes" if placeholder else "no",
        "ProductVersion": version,
        # The full version, so that a test build with the placeholder key is
        # another product than the real one of the same number.
        "ProductCode": code(f"product kelmora-tools {package_version} {bits}"),
    }
    for component in sorted(set(re.findall(r"\$\(var\.Guid_(\w+)\)", wxs_text))):
        defines[f"Guid_{component}"] = code(f"component kelmora-tools {bits} {component}")

    output = args.out / f"kelmora-tools-{package_version}-{bits}.msi"
    with tempfile.TemporaryDirectory(prefix="kelmora-msi-") as work:
        work = pathlib.Path(work)
        files = work / "files"
        unpack(args.zip, files, epoch)
        # wixl finds a file only by a path relative to its folder.
        defines["SourceDir"] = files.name
        built = work / "package.msi"
        command = ["wixl", "--arch", arch, "--output", str(built)]
        for key, value in defines.items():
            command += ["--define", f"{key}={value}"]
        command.append(str(WXS))
        # The cabinet's file times go through the local time zone.
        result = subprocess.run(command, cwd=work, env=dict(os.environ, TZ="UTC"),
                                capture_output=True, text=True)
        # wixl only warns about an attribute it does not know, and leaves it out.
        if result.returncode != 0 or result.stderr.strip():
            raise SystemExit(f"make_msi.py: wixl failed ({result.returncode}):\n{result.stderr}")

        # The package code: any difference in what the package holds, or in
        # the wixl that made it, gives another one.
        wixl_version = subprocess.run(["wixl", "--version"], capture_output=True, text=True,
                                      check=True).stdout
        content = hashlib.sha256((wixl_version + wxs_text).encode("utf-8"))
        for key, value in sorted(defines.items()):
            if key != "SourceDir":
                content.update(f"{key}={value}\n".encode("utf-8"))
        for path in sorted(p for p in files.rglob("*") if p.is_file()):
            content.update(path.relative_to(files).as_posix().encode("utf-8") + b"\0")
            content.update(hashlib.sha256(path.read_bytes()).digest())
        package_code = "{" + code(f"package {content.hexdigest()}") + "}"
        template = f"{'x64' if arch == 'x64' else 'Intel'};{LANGUAGE}"
        set_summary(built, template, package_code, epoch)
        args.out.mkdir(parents=True, exist_ok=True)
        shutil.move(built, output)
    print(output)
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Another user's file or FIFO planted as the output in a shared folder.

A user who may create files in a sticky folder such as /tmp can put a file or
a FIFO where root's run will save its output, to read what root writes. The
kernel refuses the shell's `>` into such a node (fs.protected_regular,
fs.protected_fifos); the save must refuse it in the same cases, and only in
those, with the planted node left exactly as it was.
"""

import dataclasses
import os
import stat
import zlib

import decoder
import harness
from harness import BANNER, SUCCESS, CliTestCase, count_line, create_failure

CONTENT = b"Stand 2016-12-10\r\nLager 42\r\n"
PAYLOAD = b"Stand 2016-12-10\r\nLager 42"
PLANTED = b"planted by another user\n"

ROOT = 0
OTHER_USER = 1  # daemon, the planter

SETTING_FILES = {
    "regular": "/proc/sys/fs/protected_regular",
    "fifo": "/proc/sys/fs/protected_fifos",
}


@dataclasses.dataclass
class Case:
    label: str
    kind: str  # "regular" or "fifo": the planted node
    setting: int  # for the node's kind
    other_setting: int  # for the other kind, which must not matter
    folder_mode: int
    folder_owner: int
    refused: bool


def cases() -> list:
    table = []
    for kind in ("regular", "fifo"):
        table += [
            Case(f"{kind}: another user's in a world-writable sticky folder", kind, 1, 0,
                 0o1777, ROOT, True),
            Case(f"{kind}: the folder owner's", kind, 1, 0, 0o1777, OTHER_USER, False),
            Case(f"{kind}: setting 0, the other kind's 2", kind, 0, 2, 0o1777, ROOT, False),
            Case(f"{kind}: group-writable sticky folder, setting 2", kind, 2, 0, 0o1770, ROOT,
                 True),
            Case(f"{kind}: group-writable sticky folder, setting 1", kind, 1, 0, 0o1770, ROOT,
                 False),
        ]
    return table


def describe(path: str) -> dict:
    info = os.lstat(path)
    return {"type": stat.S_IFMT(info.st_mode), "inode": info.st_ino, "owner": info.st_uid,
            "group": info.st_gid, "mode": oct(stat.S_IMODE(info.st_mode))}


def drain(fd: int) -> bytes:
    """Everything waiting in a FIFO opened without blocking."""
    data = b""
    while True:
        try:
            piece = os.read(fd, 65536)
        except BlockingIOError:
            return data
        if not piece:
            return data
        data += piece


class StickyFolderSaveTest(CliTestCase):

    def setUp(self):
        super().setUp()
        if self.windows:
            self.skipTest("POSIX sticky folders and the Linux kernel's settings")
        if os.geteuid() != 0:
            self.skipTest("needs root to plant another user's nodes")
        if self.config.posix_fallbacks:
            self.skipTest("the plain POSIX build does not read the Linux settings")
        for path in SETTING_FILES.values():
            reason = self.hold_kernel_setting(path)
            if reason is not None:
                self.skipTest(f"{path} cannot be written here: {reason}")

    def apply(self, case: Case) -> None:
        other = "fifo" if case.kind == "regular" else "regular"
        harness.write_setting(SETTING_FILES[case.kind], case.setting)
        harness.write_setting(SETTING_FILES[other], case.other_setting)

    def shared_folder(self, name: str, mode: int, owner: int) -> str:
        folder = self.path(name)
        os.makedirs(folder)
        os.chown(folder, owner, owner)
        os.chmod(folder, mode)
        return folder

    def plant(self, path: str, kind: str) -> None:
        if kind == "fifo":
            os.mkfifo(path, 0o666)
        else:
            with open(path, "wb") as f:
                f.write(PLANTED)
        os.chown(path, OTHER_USER, OTHER_USER)
        os.chmod(path, 0o666)

    def test_planted_output(self):
        for number, case in enumerate(cases()):
            with self.subTest(case.label):
                self.apply(case)
                self.check_case(f"case{number}", case)

    def check_case(self, name: str, case: Case):
        folder = self.shared_folder(name, case.folder_mode, case.folder_owner)
        with open(os.path.join(folder, "in.txt"), "wb") as f:
            f.write(CONTENT)
        node = os.path.join(folder, "in.txt.zlib")
        self.plant(node, case.kind)
        before = describe(node)
        names_before = sorted(os.listdir(folder))

        # A reader that is there before the run: an open for writing never
        # waits, and whatever the run writes stays in the FIFO to be seen.
        reader = os.open(node, os.O_RDONLY | os.O_NONBLOCK) if case.kind == "fifo" else None
        try:
            result = self.run_program([os.path.join(folder, "in.txt")], timeout=60)
            received = drain(reader) if reader is not None else None
        finally:
            if reader is not None:
                os.close(reader)

        after = describe(node)
        self.assertEqual(names_before, sorted(os.listdir(folder)), "entries in the folder")
        if case.refused:
            self.assertConsole(result, [BANNER, count_line(2), create_failure(
                self.full_path(f"{name}/in.txt.zlib"), self.os_text("denied"))], 1)
            self.assertEqual(before, after, "the planted node")
            if case.kind == "fifo":
                self.assertBytes(b"", received, "what the FIFO got", result)
            else:
                self.assertBytes(PLANTED, harness.read_bytes(node), "the planted file", result)
            return
        self.assertConsole(result, [BANNER, count_line(2), SUCCESS], 0)
        if case.kind == "fifo":
            self.assertEqual(before, after, "the FIFO")
            problem = decoder.check_output(received, PAYLOAD, self.config.key)
            if problem:
                self.fail(f"what the FIFO got: {problem}")
        else:
            # Replaced by a new file that keeps the old one's owner and mode.
            before.pop("inode")
            after.pop("inode")
            self.assertEqual(before, after, "the output's owner, group and mode")
            self.assertEncoded(node, PAYLOAD)

    def test_decoder_onto_a_planted_file(self):
        if self.config.decoder is None:
            self.skipTest("no --decoder given")
        # The encoded file is made here, not by the encoder under test.
        text = decoder.line_text(decoder.scramble(PAYLOAD, self.config.key))
        encoded = self.path("snap.zlib")
        with open(encoded, "wb") as f:
            f.write(zlib.compress(text, -1))
        for number, (setting, refused) in enumerate(((1, True), (0, False))):
            with self.subTest(setting=setting):
                harness.write_setting(SETTING_FILES["regular"], setting)
                name = f"decoded{number}"
                folder = self.shared_folder(name, 0o1777, ROOT)
                target = os.path.join(folder, "snap.txt")
                self.plant(target, "regular")
                before = describe(target)
                result = self.run_program(["-f", "-o", target, encoded],
                                          program=self.config.decoder)
                if refused:
                    self.assertConsole(result, [create_failure(
                        self.full_path(f"{name}/snap.txt"), self.os_text("denied"))], 1)
                    self.assertEqual(before, describe(target), "the planted file")
                    self.assertBytes(PLANTED, harness.read_bytes(target), "the planted file",
                                     result)
                else:
                    self.assertEqual(0, result.returncode, result.describe())
                    self.assertBytes(PAYLOAD, harness.read_bytes(target), "the decoded file",
                                     result)
                self.assertEqual(["snap.txt"], os.listdir(folder), "entries in the folder")

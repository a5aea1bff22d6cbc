"""What the save does to the node at the output path, for every kind of node.

The output is written; everything else about the node stays: its type, its
links, owner, group, mode, ACL and extended attributes, and its inode where
the save has to write in place. Run as root and as the unprivileged user.
"""

import dataclasses
import errno
import os
import shutil
import stat
import struct
import subprocess
import threading
from typing import Callable, Optional

import decoder
import harness
from harness import BANNER, NOBODY, SUCCESS, CliTestCase, count_line

CONTENT = b"Stand 2016-12-10\r\nLager 42\r\n"
PAYLOAD = b"Stand 2016-12-10\r\nLager 42"
PREVIOUS = b"previous output, still good\n" * 100

# Another user and group than the two running the tool: daemon.
OTHER_USER = 1
OTHER_GROUP = 1

ACL_ATTRIBUTE = "system.posix_acl_access"
PROTECTED_REGULAR = "/proc/sys/fs/protected_regular"

# File capabilities as the system stores them (revision 2, effective), here
# CAP_NET_BIND_SERVICE (bit 10) permitted; only root may set them.
CAPABILITY_ATTRIBUTE = "security.capability"
NET_BIND_SERVICE_CAPABILITY = struct.pack("<5I", 0x02000001, 1 << 10, 0, 0, 0)


def describe(path: str) -> dict:
    """Everything about the node at path that the save must keep."""
    info = os.stat(path)
    attributes = {}
    for name in os.listxattr(path):
        attributes[name] = os.getxattr(path, name)
    return {
        "type": stat.S_IFMT(info.st_mode),
        "inode": info.st_ino,
        "links": info.st_nlink,
        "owner": info.st_uid,
        "group": info.st_gid,
        "mode": oct(stat.S_IMODE(info.st_mode)),
        "device": info.st_rdev,
        "attributes": attributes,  # the ACL among them
    }


def acl_tools_present() -> bool:
    return shutil.which("setfacl") is not None and shutil.which("setfattr") is not None


@dataclasses.dataclass
class Case:
    label: str
    # Builds the case in folder for the user uid; returns the path of the node
    # that ends up holding the output (the link's target for a link).
    build: Callable
    # The save may not swap the node for a new one (same inode afterwards).
    in_place: Callable = lambda uid: False
    # Where the bytes end up when they are not in the node (a FIFO's reader).
    reads_output: bool = False
    holds_output: bool = True
    # Attributes that this user's save cannot keep (uid -> names).
    lost: Callable = lambda uid: ()


class OutputKindTest(CliTestCase):

    def setUp(self):
        super().setUp()
        if self.windows:
            self.skipTest("POSIX nodes, owners and ACLs")
        if os.geteuid() != 0:
            self.skipTest("needs root to make the nodes of both users")
        # Another user's file in a sticky folder is refused outright where the
        # system guards such files (test_save_sticky tests that); here the
        # guard is off, so the table shows the route the save takes.
        self.sticky_guard_off = self.hold_kernel_setting(PROTECTED_REGULAR) is None
        if self.sticky_guard_off:
            harness.write_setting(PROTECTED_REGULAR, 0)

    # ---- building the cases ---------------------------------------------------

    def folder_for(self, label: str, uid: int) -> str:
        folder = self.path(f"{uid}-{label.replace(' ', '-')}")
        os.makedirs(folder)
        os.chown(folder, uid, uid)
        with open(os.path.join(folder, "in.txt"), "wb") as f:
            f.write(CONTENT)
        return folder

    def existing(self, path: str, uid: int, mode: int = 0o640, owner=None) -> str:
        with open(path, "wb") as f:
            f.write(PREVIOUS)
        os.chown(path, *(owner or (uid, uid)))
        os.chmod(path, mode)
        return path

    def build_regular(self, folder, uid):
        return self.existing(os.path.join(folder, "in.txt.zlib"), uid)

    def build_link_to_file(self, folder, uid):
        os.makedirs(os.path.join(folder, "data"))
        target = self.existing(os.path.join(folder, "data", "kept.zlib"), uid, mode=0o604)
        os.symlink("data/kept.zlib", os.path.join(folder, "in.txt.zlib"))
        return target

    def build_link_to_device(self, folder, uid):
        # A device of this folder's own that discards what it gets, as
        # /dev/null does; the real one is never touched.
        device = os.path.join(folder, "sink")
        os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        os.chmod(device, 0o666)
        os.symlink("sink", os.path.join(folder, "in.txt.zlib"))
        return device

    def build_link_to_fifo(self, folder, uid):
        fifo = os.path.join(folder, "reader.fifo")
        os.mkfifo(fifo, 0o600)
        os.chown(fifo, uid, uid)
        os.symlink(fifo, os.path.join(folder, "in.txt.zlib"))
        return fifo

    def build_dangling_link(self, folder, uid):
        os.symlink("made.zlib", os.path.join(folder, "in.txt.zlib"))
        return os.path.join(folder, "made.zlib")

    def build_hard_links(self, folder, uid):
        path = self.existing(os.path.join(folder, "in.txt.zlib"), uid)
        os.link(path, os.path.join(folder, "second-name.zlib"))
        return path

    def build_hard_links_with_capabilities(self, folder, uid):
        # The system drops a file's capabilities when it is written; written
        # in place, the file must get them back where the user may set them.
        path = self.build_hard_links(folder, uid)
        os.setxattr(path, CAPABILITY_ATTRIBUTE, NET_BIND_SERVICE_CAPABILITY)
        return path

    def build_acl_and_attribute(self, folder, uid):
        path = self.existing(os.path.join(folder, "in.txt.zlib"), uid)
        subprocess.run(["setfacl", "-m", f"u:{OTHER_USER}:rw-", path], check=True)
        # The mask is narrowed below the named entry: a save that reads the
        # mask as group bits would widen the group's rights.
        subprocess.run(["setfacl", "-m", "m::r--", path], check=True)
        subprocess.run(["setfattr", "-n", "user.origin", "-v", "lager-42", path], check=True)
        return path

    def build_privileged_attribute(self, folder, uid):
        # Only root may set security.* attributes: the unprivileged user cannot
        # give them to a new file, so its save must write in place.
        path = self.existing(os.path.join(folder, "in.txt.zlib"), uid)
        subprocess.run(["setfattr", "-n", "security.kelmora", "-v", "lager-42", path], check=True)
        return path

    def build_default_acl_folder(self, folder, uid):
        subprocess.run(["setfacl", "-d", "-m", f"u:{OTHER_USER}:rw-", folder], check=True)
        return os.path.join(folder, "in.txt.zlib")

    def build_read_only_folder(self, folder, uid):
        path = self.existing(os.path.join(folder, "in.txt.zlib"), uid, mode=0o644)
        os.chmod(folder, 0o555)
        return path

    def build_foreign_file(self, folder, uid):
        # Another user's file that the runner may write through its group.
        return self.existing(os.path.join(folder, "in.txt.zlib"), uid, mode=0o664,
                             owner=(OTHER_USER, uid))

    def build_sticky_folder(self, folder, uid):
        # As in /tmp: anyone may create files, only a file's owner rename over it.
        os.chmod(folder, 0o1777)
        return self.existing(os.path.join(folder, "in.txt.zlib"), uid, mode=0o666,
                             owner=(OTHER_USER, OTHER_GROUP))

    def cases(self):
        as_nobody = lambda uid: uid == NOBODY  # noqa: E731
        return [
            Case("regular file", self.build_regular),
            Case("link to a file", self.build_link_to_file),
            Case("link to a device", self.build_link_to_device, lambda uid: True,
                 holds_output=False),
            Case("link to a fifo with a reader", self.build_link_to_fifo, lambda uid: True,
                 reads_output=True, holds_output=False),
            Case("dangling link", self.build_dangling_link),
            Case("hard-linked file", self.build_hard_links, lambda uid: True),
            Case("hard-linked file with capabilities", self.build_hard_links_with_capabilities,
                 lambda uid: True,
                 # Only root may set them, and only through the Linux calls.
                 lost=lambda uid: ((CAPABILITY_ATTRIBUTE,)
                                   if uid == NOBODY or self.config.posix_fallbacks else ())),
            Case("acl and attribute", self.build_acl_and_attribute),
            Case("attribute only root may set", self.build_privileged_attribute, as_nobody),
            Case("folder with a default acl", self.build_default_acl_folder),
            Case("read-only folder", self.build_read_only_folder, as_nobody),
            Case("another user's file", self.build_foreign_file, as_nobody),
        ] + ([Case("another user's file in a sticky folder", self.build_sticky_folder,
                   as_nobody)] if self.sticky_guard_off else [])

    # ---- the table -----------------------------------------------------------

    def test_output_kinds(self):
        if not acl_tools_present():
            self.skipTest("setfacl and setfattr (Debian: acl, attr) are needed")
        for uid in (0, NOBODY):
            for case in self.cases():
                with self.subTest(case.label, user=uid):
                    self.check_case(case, uid)

    def check_case(self, case: Case, uid: int):
        folder = self.folder_for(case.label, uid)
        node = case.build(folder, uid)
        link = os.path.join(folder, "in.txt.zlib")
        link_before = os.readlink(link) if os.path.islink(link) else None
        before = describe(node) if os.path.exists(node) else None
        names_before = sorted(os.listdir(folder))

        reader = FifoReader(node) if case.reads_output else None
        result = self.run_program([os.path.join(folder, "in.txt")], as_nobody=uid == NOBODY,
                                  umask=0o022)
        received = reader.finish() if reader else None

        self.assertConsole(result, [BANNER, count_line(2), SUCCESS], 0)
        if reader:
            problem = decoder.check_output(received, PAYLOAD, self.config.key)
            if problem:
                self.fail(f"what the FIFO's reader got: {problem}")
        if case.holds_output:
            self.assertEncoded(node, PAYLOAD)
        # The link is still the same link, and nothing else appeared.
        self.assertEqual(link_before, os.readlink(link) if os.path.islink(link) else None)
        names_after = sorted(os.listdir(folder))
        if before is None:
            names_after.remove(os.path.basename(node))
        self.assertEqual(names_before, names_after, "entries in the folder")

        after = describe(node)
        if before is None:
            self.assertEqual(self.new_file_like(folder, uid), dict(after, inode=None),
                             "a new output is made like any new file")
            return
        if not case.in_place(uid):
            before.pop("inode")
            after.pop("inode")
        for name in case.lost(uid):
            before["attributes"].pop(name)
        self.assertEqual(before, after, "the node")
        if case.label.startswith("hard-linked file"):
            self.assertEncoded(os.path.join(folder, "second-name.zlib"), PAYLOAD)

    def new_file_like(self, folder: str, uid: int) -> dict:
        """A file made in folder the usual way, by the same user and umask."""
        probe = os.path.join(folder, "probe")
        subprocess.run(harness.wine.SETPRIV_NOBODY + ["sh", "-c", f"umask 022; : > '{probe}'"]
                       if uid == NOBODY else ["sh", "-c", f"umask 022; : > '{probe}'"],
                       check=True)
        made = describe(probe)
        os.remove(probe)
        made["inode"] = None
        made["type"] = stat.S_IFREG
        return made


class FifoReader:
    """Reads everything a FIFO gets, on a thread of its own."""

    def __init__(self, path: str):
        self.path = path
        self.data = b""
        self.error: Optional[OSError] = None
        self.thread = threading.Thread(target=self._read, args=(path,), daemon=True)
        self.thread.start()

    def _read(self, path):
        try:
            with open(path, "rb") as f:
                self.data = f.read()
        except OSError as error:
            self.error = error

    def finish(self) -> bytes:
        """What arrived, once the writing program has ended."""
        self.thread.join(timeout=10)
        if self.thread.is_alive():
            # The program never opened it: a writer of ours lets the reader end.
            os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
            self.thread.join()
            raise AssertionError("the program never wrote to the FIFO")
        if self.error is not None and self.error.errno != errno.EINTR:
            raise self.error
        return self.data


class WindowsLinkTest(CliTestCase):
    """The Windows save and the links it meets: other names of the output, and
    a symbolic link of the host, which wine shows as the file it leads to."""

    def test_links_stay(self):
        if not self.windows:
            self.skipTest("the Linux save has the table above")
        self.write("in.txt", CONTENT)
        output = self.write("in.txt.zlib", PREVIOUS)
        os.link(output, self.path("second-name.zlib"))
        self.write("b.txt", CONTENT)
        target = self.write("data/kept.zlib", PREVIOUS)
        os.symlink("data/kept.zlib", self.path("b.txt.zlib"))
        for name, holder in (("in.txt", "second-name.zlib"), ("b.txt", "data/kept.zlib")):
            with self.subTest(name):
                result = self.run_program([name])
                self.assertConsole(result, [BANNER, count_line(2), SUCCESS], 0)
                self.assertEncoded(self.path(holder), PAYLOAD)
        self.assertEqual(2, os.stat(output).st_nlink)
        self.assertEqual("data/kept.zlib", os.readlink(self.path("b.txt.zlib")))
        self.assertTrue(os.path.isfile(target))
        self.assertEqual(["b.txt", "b.txt.zlib", "data", "in.txt", "in.txt.zlib",
                          "second-name.zlib"], sorted(os.listdir(self.work)))

    def test_hard_linked_output_in_a_closed_folder(self):
        # Written in place; the folder takes no new file from this user, so the
        # old content is backed up in the temporary folder instead.
        if not self.windows:
            self.skipTest("the Linux save has the table above")
        self.write("closed/in.txt", CONTENT)
        output = self.write("closed/in.txt.zlib", PREVIOUS)
        os.link(output, self.path("closed/second-name.zlib"))
        for name in ("closed/in.txt", "closed/in.txt.zlib", "closed"):
            os.chown(self.path(name), NOBODY, NOBODY)
        os.chmod(self.path("closed"), 0o555)
        result = self.run_program([self.native_name("closed/in.txt")], as_nobody=True)
        self.assertConsole(result, [BANNER, count_line(2), SUCCESS], 0)
        self.assertEncoded(self.path("closed/second-name.zlib"), PAYLOAD)
        self.assertEqual(2, os.stat(output).st_nlink)
        self.assertEqual(["in.txt", "in.txt.zlib", "second-name.zlib"],
                         sorted(os.listdir(self.path("closed"))))

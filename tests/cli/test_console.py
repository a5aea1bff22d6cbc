"""Standard input and output in every state a caller can leave them."""

import errno
import os
import subprocess

import harness
from harness import BANNER, SUCCESS, CliTestCase, count_line, open_failure

CONTENT = b"Stand 2016-12-10\n"
PAYLOAD = b"Stand 2016-12-10"
SUCCESS_LINES = [BANNER, count_line(1), SUCCESS]


class ConsoleTest(CliTestCase):

    def setUp(self):
        super().setUp()
        self.write("in.txt", CONTENT)

    # ---- standard input ----------------------------------------------------

    def test_wait_ends_at_a_line_feed_0x1a_or_the_end_of_input(self):
        # While the writer stays open only a line feed or 0x1A ends the wait;
        # a tool that read on would hang here.
        for label, data, close_writer in (("line feed", b"erste Zeile\r\nzweite\n", False),
                                          ("0x1A", b"ab\x1acd", False),
                                          ("writer gone, nothing sent", b"", True),
                                          ("writer gone, no line feed", b"abc", True)):
            with self.subTest(label):
                with Pipe(data, close_writer) as pipe:
                    result = self.run_program(["in.txt"], stdin=pipe.read_end, timeout=20)
                self.assertConsole(result, SUCCESS_LINES, 0)
                self.assertEncoded(self.path("in.txt.zlib"), PAYLOAD)

    def test_what_the_wait_takes_from_standard_input(self):
        # Input is read in blocks of 128 bytes until one holds a line feed:
        # the rest stays for whoever reads next. An escaped failure ends the
        # run before the wait, so it reads nothing.
        data = b"erste Zeile\r\n" + b"".join(b"Zeile %d\n" % i for i in range(40))
        missing = [BANNER, open_failure(self.full_path("missing.txt"), self.os_text("missing"))]
        for label, args, options, lines, status, left in (
                ("after success", ["in.txt"], {}, SUCCESS_LINES, 0, data[128:]),
                ("after a reported failure", ["missing.txt"], {}, missing, 1, data[128:]),
                ("not after an escaped failure", ["in.txt"],
                 {"without": "stdout", "stdout": subprocess.DEVNULL}, None, 1, data)):
            with self.subTest(label):
                with Pipe(data, close_writer=False) as pipe:
                    result = self.run_program(args, stdin=pipe.read_end, timeout=20, **options)
                    self.assertEqual(left, pipe.rest(), "input left unread")
                self.assertEqual(status, result.returncode, result.describe())
                if lines is not None:
                    self.assertConsole(result, lines, status)

    def test_standard_input_closed(self):
        result = self.run_program(["in.txt"], without="stdin")
        # The run itself is done and its lines are out before the report.
        self.assertBytes(self.console_bytes(SUCCESS_LINES), result.stdout, "standard output",
                         result)
        # Standard input that cannot be opened.
        self.assertLastResortReport(result, "EInOutError", "E/A-Fehler 104")
        self.assertEncoded(self.path("in.txt.zlib"), PAYLOAD)

    # ---- standard output ---------------------------------------------------

    def test_output_to_a_file(self):
        # Lines shorter than the console buffer reach a file by the end.
        for label, args, lines in (("success", ["in.txt"], SUCCESS_LINES),
                                   ("failure", ["missing.txt"],
                                    [BANNER, open_failure(self.full_path("missing.txt"),
                                                          self.os_text("missing"))])):
            with self.subTest(label):
                with open(self.path("console.out"), "wb") as console:
                    result = self.run_program(args, stdout=console)
                self.assertConsole(result, lines, 0 if label == "success" else 1,
                                   stdout=harness.read_bytes(self.path("console.out")))

    def test_output_closed(self):
        before = harness.snapshot(self.work)
        result = self.run_program(["in.txt"], stdout=subprocess.DEVNULL, without="stdout")
        # Standard output that cannot be opened.
        self.assertLastResortReport(result, "EInOutError", "E/A-Fehler 105")
        # The banner failed, so the run never reached the file.
        self.assertUnchanged(before)

    def test_output_to_a_full_device(self):
        before = harness.snapshot(self.work)
        with open("/dev/full", "wb") as full:
            result = self.run_program(["in.txt"], stdout=full)
        # A full disk: ENOSPC has its own text; Windows' ERROR_DISK_FULL (112)
        # is shown by its number.
        message = "E/A-Fehler 112" if self.windows else "Zu wenig Speicherplatz"
        self.assertLastResortReport(result, "EInOutError", message)
        self.assertUnchanged(before)

    def test_output_pipe_whose_reader_has_gone(self):
        # A failure line longer than the 128-byte buffer is written while the
        # run is still going, and that write fails.
        name = "m" * 150 + ".txt"
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = self.run_program([name], stdout=write_end)
        finally:
            os.close(write_end)
        if self.windows:
            # The system's code for the write, which differs between Windows
            # (no data: 232) and wine (not connected: 233); both also report
            # a broken pipe (109) in places.
            messages = [f"E/A-Fehler {code}" for code in (109, 232, 233)]
        else:
            messages = [f"E/A-Fehler {errno.EPIPE}"]
        self.assertLastResortReport(result, "EInOutError", *messages)

    def test_success_line_to_a_pipe_whose_reader_has_gone(self):
        # 100 line ends make the success line the one that overflows the
        # 128-byte buffer, so the first write fails only after the save:
        # status 1 stands beside a complete output file.
        self.write("in.txt", PAYLOAD + b"\n" * 100)
        before_save = self.console_bytes([BANNER, count_line(100)])
        self.assertLessEqual(len(before_save), 128)
        self.assertGreater(len(before_save + self.console_bytes([SUCCESS])), 128)
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = self.run_program(["in.txt"], stdout=write_end)
        finally:
            os.close(write_end)
        self.assertEqual(result.returncode, 1, result.describe())
        self.assertEncoded(self.path("in.txt.zlib"), PAYLOAD)

    # ---- console text encoding ---------------------------------------------

    def test_non_ascii_in_a_failure_line(self):
        # Spelled out byte for byte here rather than through the helper that
        # builds the other expectations: the message's own "ö" and the path's
        # letters, one of them in no 8-bit code page.
        name = "Größe-€-Ж.txt"
        if self.windows:
            # ANSI code page 1252 has ö, ß and € (0x80); Ж becomes its "?".
            self.assertEqual("cp1252", self.encoding, "the code page these bytes are for")
            full = self.full_path(name).encode("cp1252", errors="replace")
            self.assertIn(b"Gr\xf6\xdfe-\x80-?.txt", full)
            geoeffnet = b"ge\xf6ffnet"
            settings = [("wine default", {})]
        else:
            full = self.full_path(name).encode("utf-8")
            self.assertIn(b"Gr\xc3\xb6\xc3\x9fe-\xe2\x82\xac-\xd0\x96.txt", full)
            geoeffnet = b"ge\xc3\xb6ffnet"
            # The C locale names no encoding; the tool takes UTF-8 there too.
            settings = [("UTF-8 locale", {"LC_ALL": "C.UTF-8"}), ("C locale", {"LC_ALL": "C"})]
        expected = (BANNER.encode("ascii") + b"\r\nEFOpenError: Datei " + full + b" kann nicht " +
                    geoeffnet + b" werden. " + self.os_text("missing").encode("ascii") + b"\r\n")
        for label, env in settings:
            with self.subTest(label):
                result = self.run_program([name], env=env)
                self.assertBytes(expected, result.stdout, "standard output", result)
                self.assertEqual(1, result.returncode)


class Pipe:
    """A pipe holding data; the writer stays open unless close_writer."""

    def __init__(self, data: bytes, close_writer: bool):
        self.read_end, self.write_end = os.pipe()
        os.write(self.write_end, data)
        if close_writer:
            os.close(self.write_end)
            self.write_end = None

    def rest(self) -> bytes:
        """What is left in the pipe, without waiting for more."""
        os.set_blocking(self.read_end, False)
        try:
            return os.read(self.read_end, 1 << 16)
        except BlockingIOError:
            return b""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        os.close(self.read_end)
        if self.write_end is not None:
            os.close(self.write_end)

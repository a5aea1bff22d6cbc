"""KelmoraDec over files that KelmoraEnc wrote: the payload comes back, --check
compares with a source, and a damaged file fails with its line and leaves no
output behind."""

import os
import pty
import re
import resource
import select
import signal
import subprocess
import time
import zlib

import harness
import wine
from harness import NOBODY, WRITE_ERROR, CliTestCase, create_failure
from test_encoding import BOM, LINE_END_AND_MARK_CASES, PAYLOAD_SIZES, random_payload

DECODED = "Erfolgreich dekodiert!"
CHECKED = "Erfolgreich geprüft!"


def payload_line(size: int) -> str:
    return f"{size} Bytes Nutzdaten"


class DecoderTest(CliTestCase):

    def setUp(self):
        super().setUp()
        if self.config.decoder is None:
            self.skipTest("no --decoder given")

    def decode(self, args, **kwargs) -> harness.RunResult:
        return self.run_program(args, program=self.config.decoder, **kwargs)

    def encode(self, name: str, content: bytes) -> str:
        self.write(name, content)
        result = self.run_program([name])
        self.assertEqual(0, result.returncode, result.describe())
        return name + ".zlib"

    def test_round_trip_of_the_encoders_edge_cases(self):
        cases = [(label, content, payload)
                 for label, content, payload, _ in LINE_END_AND_MARK_CASES]
        cases += [(f"{size} bytes", BOM + random_payload(size, size) + b"\r\n",
                   random_payload(size, size)) for size in PAYLOAD_SIZES]
        for i, (label, content, payload) in enumerate(cases):
            with self.subTest(label):
                name = f"case{i}.txt"
                encoded = self.encode(name, content)
                os.remove(self.path(name))
                result = self.decode([encoded])
                self.assertConsole(result, [payload_line(len(payload)), DECODED], 0)
                self.assertBytes(payload, harness.read_bytes(self.path(name)), "decoded file",
                                 result)

    def test_check_against_the_source(self):
        text = b"Zeile 1\r\nZeile 2 mit Inhalt\r\n"
        encoded = self.encode("src.txt", BOM + text + b"\r\n")
        payload_size = len(text) - 2
        self.write("other.txt", BOM + text.replace(b"Zeile 2", b"Zeile 3"))
        self.write("short.txt", text[:5])
        cases = [
            ("the same payload", ["--check", encoded, "src.txt"],
             [payload_line(payload_size), CHECKED], 0),
            ("no source", ["--check", encoded], [payload_line(payload_size), CHECKED], 0),
            ("one byte differs", ["--check", encoded, "other.txt"],
             ["EPayloadMismatch: Die Nutzdaten unterscheiden sich ab Offset 15"], 1),
            ("shorter source", ["--check", encoded, "short.txt"],
             [f"EPayloadMismatch: Die Nutzdaten sind verschieden lang: {payload_size} Bytes "
              "in der Datei, 5 Bytes in der Quelle"], 1),
        ]
        for label, args, lines, status in cases:
            with self.subTest(label):
                before = harness.snapshot(self.work)
                self.assertConsole(self.decode(args), lines, status)
                self.assertUnchanged(before)

    def test_check_against_a_source_that_never_ends(self):
        # /dev/zero never ends: it is read only as far as the verdict needs,
        # and never beyond the 2147475456 bytes that KelmoraEnc loads at most.
        if self.windows:
            self.skipTest("uses /dev/zero")
        zeros = bytes(5000)
        cases = [
            ("difference", zeros[:1234] + b"x" + zeros[1235:],
             "EPayloadMismatch: Die Nutzdaten unterscheiden sich ab Offset 1234"),
            ("the payload a prefix of the source", zeros,
             "EPayloadMismatch: Die Quelle ist länger als 2147475456 Bytes; "
             "KelmoraEnc kodiert sie nicht"),
        ]
        for label, payload, line in cases:
            with self.subTest(label):
                encoded = self.encode("snap.bin", payload)
                self.assertConsole(self.decode(["--check", encoded, "/dev/zero"], timeout=60),
                                   [line], 1)

    def test_fifos_wait_for_their_writer(self):
        # As cat does: the open waits for a writer that comes later, instead
        # of reading an empty file at once and leaving that writer blocked.
        if self.windows:
            self.skipTest("POSIX FIFO")
        payload = b"Zeile 1\r\nZeile 2"
        encoded = self.encode("snap.txt", payload)
        zlib_bytes = harness.read_bytes(self.path(encoded))
        cases = [
            ("the .zlib file", ["-o", "back.txt", "in.fifo"], zlib_bytes, [DECODED]),
            ("the source of --check", ["--check", encoded, "in.fifo"], payload, [CHECKED]),
        ]
        for label, args, written, last_line in cases:
            with self.subTest(label):
                os.mkfifo(self.path("in.fifo"))
                child = subprocess.Popen([self.config.decoder, *args], cwd=self.work,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, env=harness.program_environment())
                try:
                    time.sleep(0.3)
                    if child.poll() is not None:
                        self.fail(f"ended before a writer came: {child.communicate()!r}")
                    # Only a reader that waits in its open lets this open succeed.
                    writer = os.open(self.path("in.fifo"), os.O_WRONLY | os.O_NONBLOCK)
                    os.set_blocking(writer, True)
                    with os.fdopen(writer, "wb") as fifo:
                        fifo.write(written)
                    stdout, stderr = child.communicate(timeout=60)
                finally:
                    if child.poll() is None:
                        child.kill()
                        child.wait()
                    os.remove(self.path("in.fifo"))
                self.assertEqual((self.console_bytes([payload_line(len(payload))] + last_line),
                                  b"", 0), (stdout, stderr, child.returncode))
                if label == "the .zlib file":
                    self.assertBytes(payload, harness.read_bytes(self.path("back.txt")),
                                     "decoded file")

    def test_output_name_derived_as_minus_is_a_file(self):
        payload = b"Inhalt"
        os.rename(self.path(self.encode("snap.txt", payload)), self.path("-.zlib"))
        os.remove(self.path("snap.txt"))
        result = self.decode(["--", "-.zlib"])
        self.assertConsole(result, [payload_line(len(payload)), DECODED], 0)
        self.assertBytes(payload, harness.read_bytes(self.path("-")), "decoded file", result)

    def test_existing_output_is_kept_unless_forced(self):
        encoded = self.encode("snap.txt", b"neu\r\n")
        self.write("snap.txt", b"alt")
        before = harness.snapshot(self.work)
        result = self.decode([encoded])
        self.assertConsole(result, [f'EFCreateError: Datei "{self.full_path("snap.txt")}" '
                                    "existiert bereits; -f ersetzt sie"], 1)
        self.assertUnchanged(before)
        result = self.decode(["-f", encoded])
        self.assertConsole(result, [payload_line(3), DECODED], 0)
        self.assertBytes(b"neu", harness.read_bytes(self.path("snap.txt")), "decoded file")

    def test_payload_to_standard_output(self):
        payload = random_payload(5, 5000)
        encoded = self.encode("snap.bin", payload)
        os.remove(self.path("snap.bin"))
        before = harness.snapshot(self.work)
        result = self.decode(["-o", "-", encoded])
        self.assertBytes(payload, result.stdout, "standard output", result)
        self.assertBytes(f"{payload_line(5000)}\r\n{DECODED}\r\n".encode(), result.stderr,
                         "standard error", result)
        self.assertEqual(0, result.returncode, result.describe())
        self.assertUnchanged(before)

    def test_lines_give_way_where_the_output_is_the_file_of_standard_output(self):
        # "KelmoraDec -f -o out.txt snap.zlib > out.txt": the lines go to
        # standard error, not into the file nor after it; Windows knows the
        # file by its id.
        payload = b"Zeile 1\r\nZeile 2"
        encoded = self.encode("snap.txt", payload)
        self.write("out.txt", b"old content")
        with open(self.path("out.txt"), "wb") as out:
            result = self.decode(["-f", "-o", "out.txt", encoded], stdout=out)
        self.assertEqual(0, result.returncode, result.describe())
        self.assertBytes(payload, harness.read_bytes(self.path("out.txt")), "out.txt", result)
        self.assertBytes(self.console_bytes([payload_line(len(payload)), DECODED]),
                         result.stderr, "standard error", result)

    def test_failure_lines_go_to_standard_error_with_the_payload_on_standard_output(self):
        self.write("damaged.zlib", zlib.compress(b"QUJD\r\n"))
        result = self.decode(["-o", "-", "damaged.zlib"])
        self.assertBytes(b"", result.stdout, "standard output", result)
        self.assertBytes(self.console_bytes(["EBase64Error: Wagenrücklauf (CR) in Zeile 1, "
                                             "Spalte 5"]), result.stderr, "standard error", result)
        self.assertEqual(1, result.returncode, result.describe())

    def test_names_beyond_the_ansi_code_page(self):
        payload = "Grüße Ω €\n".encode()
        name = "Grüße-Ω-€.txt"
        encoded = self.encode(name, payload + b"\r\n")
        os.remove(self.path(name))
        self.assertConsole(self.decode([encoded]), [payload_line(len(payload) - 1), DECODED], 0)
        self.assertBytes(payload[:-1], harness.read_bytes(self.path(name)), "decoded file")

    def test_failed_saves_leave_the_old_output(self):
        payload = random_payload(9, 200_000)
        encoded = self.encode("big.bin", payload)
        with self.subTest("read-only folder"):
            os.makedirs(self.path("ro"))
            os.chown(self.path("ro"), NOBODY, NOBODY)
            os.chmod(self.path("ro"), 0o555)
            target = self.native_name("ro/big.bin")
            before = harness.snapshot(self.work)
            result = self.decode(["-o", target, encoded], as_nobody=True)
            self.assertConsole(result, [create_failure(self.full_path("ro/big.bin"),
                                                       self.os_text("denied"))], 1)
            self.assertUnchanged(before)
        with self.subTest("disk full, forced over an old output"):
            # Past a file-size limit writes fail as on a full disk; under
            # wine the signal that comes with it starts ignored.
            self.write("big.bin", b"previous output, still good\n")
            before = harness.snapshot(self.work)
            result = self.decode(["-f", encoded], limits=[(resource.RLIMIT_FSIZE, 16_384)],
                                 ignored_signals=[signal.SIGXFSZ] if self.windows else [])
            self.assertConsole(result, [WRITE_ERROR], 1)
            self.assertUnchanged(before)

    def test_progress_on_a_terminal_only(self):
        # A run held up for more than a second: its payload goes to a pipe
        # that is not read meanwhile, so it waits after the first piece. On
        # Windows the terminal is a console that wine makes of it.
        payload = random_payload(11, 2_000_000)
        encoded = self.encode("big.bin", payload)
        for label, on_terminal in (("terminal", True), ("pipe", False)):
            with self.subTest(label):
                stdout, stderr, status = self.run_held_up([encoded], on_terminal)
                self.assertBytes(payload, stdout, "standard output")
                self.assertEqual(0, status)
                lines = [payload_line(len(payload)), DECODED]
                if not on_terminal:
                    self.assertBytes(self.console_bytes(lines), stderr, "standard error")
                    continue
                # The terminal turns each LF into CR LF.
                stderr = stderr.replace(b"\r\n", b"\n")
                if self.windows:
                    self.assertWindowsConsoleProgress(stderr, lines)
                    continue
                # The widest progress line is blanked before the result lines.
                shown = re.fullmatch(rb"((?:\rGelesen: \d{1,3} %)+)\r( +)\r(.*)", stderr,
                                     re.DOTALL)
                self.assertIsNotNone(shown, stderr)
                widest = max(len(line) for line in shown[1].split(b"\r"))
                self.assertEqual(widest, len(shown[2]), stderr)
                self.assertBytes(self.console_bytes(lines), shown[3], "after the progress")

    def test_windows_waits_for_enter_only_in_a_console_of_its_own(self):
        # wine gives a program started on a terminal a console of its own;
        # started by cmd, it shares cmd's.
        if not self.windows:
            self.skipTest("the wait belongs to Windows")
        encoded = self.encode("snap.txt", b"Inhalt\r\n")
        program = self.program_path(self.config.decoder)
        cases = (
            ("own console", [program], False, True),
            ("own console, usage error", [program, "--bogus"], False, True),
            ("console shared with cmd", ["cmd", "/c", program], False, False),
            ("standard input not the console", [program], True, False),
        )
        for label, command, stdin_null, waits in cases:
            with self.subTest(label):
                if label.endswith("usage error"):
                    args, last_line, status = [], b"Aufruf: ", 2
                else:
                    args, last_line, status = ["--check", encoded], b"Erfolgreich gepr", 0
                shown, waited, exit_status = self.run_in_terminal(command + args, stdin_null,
                                                                  last_line)
                self.assertIn(last_line, shown)
                self.assertEqual(waits, waited, shown)
                self.assertEqual(status, exit_status, shown)

    def run_in_terminal(self, command, stdin_null: bool, last_line: bytes):
        """Runs command on a new terminal until last_line shows; answers a wait
        for Enter once the program is still running some seconds later (more
        under the i386 emulator, where wine takes long to end). Gives what the
        terminal showed, whether the program waited, and its exit status."""
        emulator = list(self.config.emulator)
        grace = 20 if wine.is_emulated_wine32(emulator) else 3
        harness.SERVERS.ensure(emulator, False, self.config.decoder)
        pid, terminal = pty.fork()
        if pid == 0:
            try:
                os.chdir(self.work)
                if stdin_null:
                    os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
                env = harness.program_environment()
                os.execvpe(emulator[0], emulator + command, env)
            finally:
                os._exit(127)
        shown = b""
        seen_at = None
        waited = False
        deadline = time.monotonic() + 300
        status = None
        while status is None and time.monotonic() < deadline:
            if select.select([terminal], [], [], 0.2)[0]:
                try:
                    shown += os.read(terminal, 4096)
                except OSError:  # the program and its console have ended
                    pass
            done, wait_status = os.waitpid(pid, os.WNOHANG)
            if done:
                status = os.waitstatus_to_exitcode(wait_status)
            elif seen_at is None and last_line in shown:
                seen_at = time.monotonic()
            elif seen_at is not None and not waited and time.monotonic() - seen_at > grace:
                waited = True
                os.write(terminal, b"\r")
        if status is None:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(terminal)
        return shown, waited, status

    def assertWindowsConsoleProgress(self, screen: bytes, lines):
        # wine's console draws what the program wrote onto the terminal: it
        # hides and shows the cursor around each write and draws the blanked
        # progress line as a return and an erase to the end of the line.
        drawn = re.sub(rb"\x1b\[\?25[lh]", b"", screen)
        shown = re.fullmatch(rb"(.*Gelesen: \d{1,3} %)(.*?)" + re.escape(self.console_bytes(lines)),
                             drawn, re.DOTALL)
        self.assertIsNotNone(shown, screen)
        self.assertEqual(b"\r\x1b[K", shown[2], screen)

    def run_held_up(self, args, on_terminal: bool):
        emulator = list(self.config.emulator)
        if emulator:
            harness.SERVERS.ensure(emulator, False, self.config.decoder)
        command = [*emulator, self.config.decoder, "-o", "-", *args]
        master = None
        if on_terminal:
            master, error_side = pty.openpty()
        else:
            error_side = subprocess.PIPE
        child = subprocess.Popen(command, cwd=self.work, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=error_side,
                                 env=harness.program_environment())
        if on_terminal:
            os.close(error_side)
        # Held up from its first payload bytes on: an emulated program can
        # take longer than that to start.
        select.select([child.stdout], [], [], 300)
        time.sleep(1.5)
        stdout = child.stdout.read()
        stderr = b""
        if on_terminal:
            while select.select([master], [], [], 5)[0]:
                try:
                    piece = os.read(master, 4096)
                except OSError:  # the terminal's other side has closed
                    break
                if not piece:
                    break
                stderr += piece
            os.close(master)
        else:
            stderr = child.stderr.read()
        return stdout, stderr, child.wait(timeout=60)

    def test_damaged_files_fail_with_their_place(self):
        good = harness.read_bytes(self.path(self.encode("snap.txt", b"Inhalt\r\n")))
        n = len(good)
        cases = [
            ("ends early", good[:-1],
             f"EZDecompressionError: zlib-Daten enden vorzeitig bei Byte-Offset {n - 1}"),
            ("bytes after the end", good + b"\0",
             "EZDecompressionError: Weitere Daten nach dem Ende der zlib-Daten bei "
             f"Byte-Offset {n}"),
            ("not zlib", b"Inhalt\r\n",
             "EZDecompressionError: Keine zlib-Daten: Kompressionsmethode 9 statt 8 (Deflate) "
             "bei Byte-Offset 0"),
            ("CR in the text", zlib.compress(b"QUJD\r\n"),
             "EBase64Error: Wagenrücklauf (CR) in Zeile 1, Spalte 5"),
        ]
        for label, content, line in cases:
            with self.subTest(label):
                self.write("damaged.zlib", content)
                before = harness.snapshot(self.work)
                self.assertConsole(self.decode(["damaged.zlib"]), [line], 1)
                self.assertUnchanged(before)

    def test_help_names_every_option_and_fits_an_80_column_console(self):
        result = self.decode(["--help"])
        self.assertEqual(0, result.returncode, result.describe())
        self.assertBytes(b"", result.stderr, "standard error", result)
        text = result.stdout.decode(self.encoding)
        lines = text.split("\r\n")
        self.assertEqual("", lines[-1], "the help ends with a line end")
        too_long = [line for line in lines if len(line) > 79]
        self.assertEqual([], too_long, "lines longer than 79 characters")
        for option in ("-o, --output PFAD", "-f, --force", "--check", "-h, --help",
                       "--version", "--  "):
            self.assertIn(option, text)

    def test_usage_error(self):
        result = self.decode(["x.txt"])
        self.assertEqual(2, result.returncode, result.describe())
        self.assertBytes(b"", result.stdout, "standard output", result)
        self.assertTrue(result.stderr.startswith(
            b"KelmoraDec: Eingabe endet nicht auf .zlib; Ausgabe mit -o angeben\r\n"
            b"Aufruf: KelmoraDec "), result.describe())
        usage = result.stderr.split(b"\r\n")[1]
        self.assertLessEqual(len(usage), 79, "the usage line fits an 80-column console")

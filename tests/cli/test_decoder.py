"""KelmoraDec over files that KelmoraEnc wrote: the payload comes back, --check
compares with a source, and a damaged file fails with its line and leaves no
output behind."""

import os
import zlib

import harness
from harness import CliTestCase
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

    def test_usage_error(self):
        result = self.decode(["x.txt"])
        self.assertEqual(2, result.returncode, result.describe())
        self.assertBytes(b"", result.stdout, "standard output", result)
        self.assertTrue(result.stderr.startswith(
            b"KelmoraDec: Eingabe endet nicht auf .zlib; Ausgabe mit -o angeben\r\n"
            b"Aufruf: KelmoraDec "), result.describe())

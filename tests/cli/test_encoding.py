"""Files encoded end to end and decoded back independently."""

import random

import decoder
import harness
from harness import BANNER, SUCCESS, CliTestCase, count_line

BOM = b"\xef\xbb\xbf"

_WORDS = ("Snapshot Kelmora Zeile Wert Stand 0815 alpha beta gamma Lager Bestand "
          "Eintrag = ; : , 42 -17 3.25 x y z").split()


def random_payload(seed: int, size: int) -> bytes:
    """Random bytes that neither end in a line end nor start with 0xEF."""
    data = bytearray(random.Random(seed).randbytes(size))
    if data:
        if data[-1] in (0x0A, 0x0D):
            data[-1] = 0x00
        if data[0] == 0xEF:
            data[0] = 0x00
    return bytes(data)


def text_payload(seed: int, size: int) -> bytes:
    """Text-like bytes: words, blanks and CR LF line ends inside, none at the end."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += rng.choice(_WORDS).encode()
        out += b"\r\n" if rng.random() < 0.1 else b" "
    out = out[:size]
    if out and out[-1] in (0x0A, 0x0D, 0x20):
        out[-1] = ord(".")
    return bytes(out)


def payload_with_text_length(length: int) -> int:
    """The payload size whose Base64 text is the first one at least length bytes long."""
    n = 0
    while 4 * ((n + 2) // 3) + (n + 2) // 3 // 15 + 1 < length:
        n += 1
    return n


# Line ends and byte-order marks: the file, its payload, the trailing count.
LINE_END_AND_MARK_CASES = [
    ("crlf after text", b"AB\r\n", b"AB", 2),
    ("line ends before the text stay", b"\r\nAB", b"\r\nAB", 0),
    ("inner CR stays, trailing LF goes", b"A\rB\n", b"A\rB", 1),
    ("mixed run of line ends", b"A\r\r\n\n\r", b"A", 5),
    ("single byte", b"A", b"A", 0),
    ("many trailing LFs", b"x" + b"\n" * 1000, b"x", 1000),
    ("UTF-8 mark alone", BOM, b"", 0),
    ("UTF-8 mark and CR LF", BOM + b"\r\n", b"", 2),
    ("0xEF CR LF", b"\xef\r\n", b"", 2),
    ("0xEF skips the next two bytes whatever they are", b"\xefA\n", b"", 1),
    ("0xEF ABC", b"\xefABC", b"C", 0),
    ("0xEF 0x00 0x41 then text", b"\xef\x00\x41xyz\n", b"xyz", 1),
    ("mark not at the start stays", b"A" + BOM, b"A" + BOM, 0),
    ("UTF-16 mark is no mark", b"\xff\xfeA\x00", b"\xff\xfeA\x00", 0),
    ("UTF-8 mark and text lines", BOM + b"Zeile 1\r\nZeile 2\r\n", b"Zeile 1\r\nZeile 2", 2),
    ("sums wrap", b"\xff" * 80, b"\xff" * 80, 0),
    ("key index restarts after the mark", BOM + random_payload(7, 45) + b"\n\r\n",
     random_payload(7, 45), 3),
]

# Payload sizes around the key length, the 45-byte line, the 61,440-byte
# copy pieces and the 65,536-byte compressor buffer.
_AROUND_PIECE = payload_with_text_length(61_440)
PAYLOAD_SIZES = [0, 1, 3, 38, 39, 40, 43, 44, 45, 46, 78, 79, 90, 91,
                 _AROUND_PIECE - 1, _AROUND_PIECE, _AROUND_PIECE + 1, 49_000, 120_000]

# The text's shape for sizes at the edges of a line: 60 characters a line,
# the padding of a group that closes a line on a line of its own.
_B64 = rb"[A-Za-z0-9+/]"
TEXT_SHAPES = {
    0: rb"\n",
    43: _B64 + rb"{58}\n==\n",
    44: _B64 + rb"{59}\n=\n",
    45: _B64 + rb"{60}\n\n",
    46: _B64 + rb"{60}\n" + _B64 + rb"{2}==\n",
    90: rb"(?:" + _B64 + rb"{60}\n){2}\n",
}


class EncodingTest(CliTestCase):

    def encode(self, content: bytes, payload: bytes, count: int, name: str = "snapshot.txt"):
        """Encodes one file and checks the console, the output and the folder."""
        self.write(name, content)
        before = harness.snapshot(self.work)
        result = self.run_program([name])
        self.assertConsole(result, [BANNER, count_line(count), SUCCESS], 0)
        self.assertEncoded(self.path(name + ".zlib"), payload)
        self.assertUnchanged(before, allow_new=[name + ".zlib"])
        return harness.read_bytes(self.path(name + ".zlib"))

    def test_line_ends_and_marks(self):
        for i, (label, content, payload, count) in enumerate(LINE_END_AND_MARK_CASES):
            with self.subTest(label):
                self.encode(content, payload, count, name=f"case{i}.txt")

    def test_payload_sizes(self):
        for size in PAYLOAD_SIZES:
            for kind, make in (("random", random_payload), ("text", text_payload)):
                if kind == "text" and size < 40:
                    continue
                with self.subTest(size=size, kind=kind):
                    payload = make(size, size)
                    # Even sizes behind a mark, so the empty payload is one.
                    mark = BOM if size % 2 == 0 else b""
                    data = self.encode(mark + payload + b"\r\n", payload, 2,
                                       name=f"{kind}{size}.txt")
                    if size in TEXT_SHAPES:
                        text = decoder.inflate(data)
                        self.assertRegex(text, b"\\A" + TEXT_SHAPES[size] + b"\\Z")

    def test_large_random_input_fills_many_compressor_buffers(self):
        payload = random_payload(99, 1_500_000)
        self.encode(BOM + payload, payload, 0)

    def test_empty_payload_gives_the_nine_byte_stream(self):
        data = self.encode(BOM, b"", 0)
        self.assertBytes(bytes.fromhex("78 9c e3 02 00 00 0b 00 0b"), data, "output file")

    def test_published_base64_vectors(self):
        # Payloads chosen so that their scrambled bytes are RFC 4648 examples.
        for scrambled, text in ((b"\x41", b"QQ==\n"), (b"Man", b"TWFu\n"),
                                (b"foobar", b"Zm9vYmFy\n")):
            with self.subTest(text=text):
                payload = decoder.unscramble(scrambled, self.config.key)
                if payload[-1:] in (b"\r", b"\n"):
                    self.skipTest("this key makes the vector's payload end in a line end")
                data = self.encode(BOM + payload + b"\n", payload, 1,
                                   name=f"vector{len(scrambled)}.txt")
                self.assertBytes(text, decoder.inflate(data), "inflated text")

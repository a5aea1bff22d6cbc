"""An independent reader of output files: inflate, check the text, decode.

Nothing here shares code with the tool: the text layout is worked out from
Python's own Base64 encoding of the scrambled payload, and the payload is
recovered with Python's zlib and base64 modules and the key from the build.
"""

import base64
import binascii
import zlib

LINE_GROUPS = 15  # a line feed after every 15th group of four characters


def scramble(payload: bytes, key: bytes) -> bytes:
    return bytes((b + key[i % len(key)]) & 0xFF for i, b in enumerate(payload))


def unscramble(scrambled: bytes, key: bytes) -> bytes:
    return bytes((b - key[i % len(key)]) & 0xFF for i, b in enumerate(scrambled))


def line_text(scrambled: bytes) -> bytes:
    """The Base64 text the output must hold: 60 characters a line, LF only.

    The line feed after a 15th group comes before that group's padding, and
    the text always ends with one more line feed.
    """
    encoded = base64.b64encode(scrambled)
    characters = encoded.rstrip(b"=")
    padding = encoded[len(characters):]
    text = bytearray()
    for group in range((len(scrambled) + 2) // 3):
        text += characters[4 * group:4 * group + 4]
        if (group + 1) % LINE_GROUPS == 0:
            text += b"\n"
    return bytes(text + padding + b"\n")


def layout_problem(text: bytes) -> str:
    """What breaks the line rules in a text, or ''."""
    if not text.endswith(b"\n"):
        return "the text does not end with a line feed"
    if b"\r" in text:
        return "the text holds a carriage return"
    lines = text[:-1].split(b"\n")
    for number, line in enumerate(lines[:-1], 1):
        # A 58- or 59-character line is right only when the padding that
        # completes its last group follows on the next line alone.
        short_ok = (number == len(lines) - 1 and lines[-1] in (b"=", b"==")
                    and len(line) + len(lines[-1]) == 60)
        if len(line) != 60 and not short_ok:
            return f"line {number} has {len(line)} characters, not 60"
    if len(lines[-1]) > 56:
        return f"the last line has {len(lines[-1])} characters"
    return ""


def inflate(data: bytes) -> bytes:
    if data[:2] != b"\x78\x9c":
        raise ValueError(f"zlib header is {data[:2].hex(' ')}, not 78 9c")
    inflater = zlib.decompressobj()
    text = inflater.decompress(data) + inflater.flush()
    if not inflater.eof:
        raise ValueError("the zlib stream is cut short")
    if inflater.unused_data:
        raise ValueError(f"{len(inflater.unused_data)} bytes follow the zlib stream")
    return text


def check_output(data: bytes, payload: bytes, key: bytes) -> str:
    """'' when data is the output for payload, else what is wrong with it."""
    try:
        text = inflate(data)
    except (ValueError, zlib.error) as failure:
        return f"not one complete zlib stream: {failure}"
    problem = layout_problem(text)
    if problem:
        return f"{problem}; text starts {text[:130]!r}"
    try:
        decoded = unscramble(base64.b64decode(text.replace(b"\n", b""), validate=True), key)
    except binascii.Error as failure:
        return f"not Base64: {failure}"
    if decoded != payload:
        first = next((i for i in range(min(len(decoded), len(payload)))
                      if decoded[i] != payload[i]), min(len(decoded), len(payload)))
        return (f"decodes to {len(decoded)} bytes, expected {len(payload)}; first difference at "
                f"{first}: expected {payload[first:first + 16].hex(' ')}, "
                f"got {decoded[first:first + 16].hex(' ')}")
    expected_text = line_text(scramble(payload, key))
    if text != expected_text:
        return f"text {text[-130:]!r} differs from expected {expected_text[-130:]!r}"
    # zlib's deflate with the default level, 32 KiB window and memory level 8
    # makes exactly these bytes of the text, however it is fed.
    expected_data = zlib.compress(expected_text, -1)
    if data != expected_data:
        return (f"not the bytes deflate makes of the text ({len(data)} bytes, "
                f"expected {len(expected_data)})")
    return ""

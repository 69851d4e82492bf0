"""The command as the reference for the module: runs the built glyphsort on
the same text and gives what it wrote, and generated Thai inputs in both
encodings."""

import json
import os
import random
import subprocess

GLYPHSORT = os.environ.get("GLYPHSORT_BINARY", "build/glyphsort")
SOURCE = os.environ.get("GLYPHSORT_SOURCE", ".")
EXAMPLES = os.path.join(SOURCE, "examples")

MODES = ("check", "fix", "keep")
LEVELS = (0, 1, 2)


class CommandRun:
    def __init__(self, output, lines, status):
        self.output = output  # bytes written to standard output
        self.lines = lines    # the diagnostic lines, without their line feeds
        self.status = status


def mode_flags(mode):
    return {"check": [], "fix": ["-f"], "keep": ["-k"]}[mode]


def command_has_keep():
    """Whether the built command has -k: it implies fix mode, so it writes
    the text (an option the command lacks is passed over, like any text
    that is no option)."""
    result = subprocess.run([GLYPHSORT, "-k", "-r", "-"], input=b"a\n", capture_output=True)
    return result.stdout == b"a\n"


def command_has_jsonl():
    result = subprocess.run([GLYPHSORT, "--format", "jsonl", "-r", "-"], input=b"\xe8", capture_output=True)
    return result.stderr.startswith(b"{")


def run_command(data, mode="check", level=2, utf8=False, extra=()):
    """glyphsort [-f|-k] -s LEVEL [-u] -r - on `data`, standard output and
    standard error captured."""
    args = [GLYPHSORT, *mode_flags(mode), "-s", str(level)]
    if utf8:
        args.append("-u")
    args += [*extra, "-r", "-"]
    result = subprocess.run(args, input=data, capture_output=True, check=False)
    assert result.returncode == 0, (args, result.returncode, result.stderr)
    text = result.stderr.decode("utf-8", "surrogateescape")
    lines = text.split("\n")
    assert lines[-1] == "", "the last diagnostic ends with a line feed"
    return CommandRun(result.stdout, lines[:-1], result.returncode)


def run_command_jsonl(data, mode="check", level=2, utf8=False):
    """The same run with --format jsonl: one dict per diagnostic."""
    run = run_command(data, mode, level, utf8, extra=("--format", "jsonl"))
    return [json.loads(line) for line in run.lines]


def hex_dump(data, around=None):
    if around is not None:
        start = max(0, around - 32) // 16 * 16
        data, base = data[start:around + 32], start
    else:
        base = 0
    rows = []
    for i in range(0, len(data), 16):
        rows.append("%06x: %s" % (base + i, " ".join("%02x" % b for b in data[i:i + 16])))
    return "\n".join(rows) or "(empty)"


def assert_same_bytes(expected, actual, what="output"):
    if expected == actual:
        return
    first = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b), min(len(expected), len(actual)))
    raise AssertionError(
        "%s differs at byte %d (expected %d bytes, got %d)\nexpected:\n%s\nactual:\n%s"
        % (what, first, len(expected), len(actual), hex_dump(expected, first), hex_dump(actual, first)))


def assert_same_diagnostics(expected_lines, diagnostics):
    actual = [str(d) for d in diagnostics]
    assert actual == expected_lines


# Generated inputs. Thai text as people mistype it: cells whose pieces come
# in any order, some pieces doubled or missing, between spaces, Latin
# letters, digits, line feeds and carriage returns; now and then any byte.
CONSONANTS = bytes(range(0xA1, 0xC4)) + bytes([0xC5]) + bytes(range(0xC7, 0xCF))
LEADING = bytes(range(0xE0, 0xE5))
ABOVE = bytes([0xD1, 0xD4, 0xD5, 0xD6, 0xD7])
BELOW = bytes([0xD8, 0xD9, 0xDA])
TOP = bytes(range(0xE7, 0xEF))
FOLLOWING = bytes([0xD0, 0xD2, 0xD3, 0xE5, 0xC4, 0xC6])
OTHER = b" \n\r\t0123456789abcXYZ.,-\x00\x7f" + bytes([0xCF, 0xDF, 0xE6, 0xEF, 0xF0, 0xF9, 0xFA, 0xFB])


def random_cell(rng):
    pieces = [bytes([rng.choice(CONSONANTS)])]
    for group, chance in ((LEADING, 0.2), (ABOVE, 0.3), (BELOW, 0.15), (TOP, 0.35), (FOLLOWING, 0.25)):
        while rng.random() < chance:
            pieces.append(bytes([rng.choice(group)]))
            chance /= 3
    if rng.random() < 0.6:
        leading = [p for p in pieces if p[0] in LEADING]
        rest = [p for p in pieces if p[0] not in LEADING]
        pieces = leading + rest  # typed in an order close to the right one
    else:
        rng.shuffle(pieces)
    if rng.random() < 0.1:
        pieces.pop(0)
    return b"".join(pieces)


def random_tis(rng, length):
    out = bytearray()
    while len(out) < length:
        roll = rng.random()
        if roll < 0.75:
            out += random_cell(rng)
        elif roll < 0.97:
            out.append(rng.choice(OTHER))
        else:
            out.append(rng.randrange(256))
    return bytes(out)


def tis_to_str(data):
    """The characters -u reads as these TIS-620 bytes: ASCII and
    U+0080..U+009F keep their values, 0xA1..0xFB are U+0E01..U+0E5B; the
    bytes without such a character (0xA0, 0xFC..0xFF) become U+00A0, a
    foreign character."""
    chars = []
    for b in data:
        if b < 0xA0:
            chars.append(chr(b))
        elif 0xA1 <= b <= 0xFB:
            chars.append(chr(0x0E00 + b - 0xA0))
        else:
            chars.append("\u00a0")
    return "".join(chars)


FOREIGN = ["\u201c", "\u201d", "\u2615", "\U0001F600", "\u200b", "\ufeff", "\u00e9", "\u00a0", "\u0e5c", "\u0e7f"]
# Ill-formed UTF-8: a lone continuation byte, cut-short sequences, an
# overlong form, a surrogate, bytes that never start a sequence.
ILL_FORMED = [b"\x80", b"\xbf", b"\xc3", b"\xe0\xb8", b"\xf0\x9f\x98", b"\xc0\x80", b"\xed\xa0\x80", b"\xf5",
              b"\xff", b"\xe0\x80\x80", b"\xf4\x90\x80\x80"]


def random_str(rng, length):
    """Thai text as str with foreign characters among it."""
    text = tis_to_str(random_tis(rng, length))
    chars = list(text)
    for _ in range(max(1, length // 40)):
        chars.insert(rng.randrange(len(chars) + 1), rng.choice(FOREIGN))
    return "".join(chars)


def random_utf8_bytes(rng, length):
    """UTF-8 bytes with foreign characters and ill-formed parts among them,
    one of them now and then at the very end."""
    pieces = [c.encode("utf-8") for c in random_str(rng, length)]
    for _ in range(max(1, length // 60)):
        pieces.insert(rng.randrange(len(pieces) + 1), rng.choice(ILL_FORMED))
    if rng.random() < 0.3:
        pieces.append(rng.choice(ILL_FORMED))
    return b"".join(pieces)


def generated_inputs(seed, count, max_length=3000):
    """(name, tis bytes, str, utf-8 bytes) cases; lengths cross the ring's
    drains and the read blocks."""
    rng = random.Random(seed)
    cases = []
    for i in range(count):
        length = rng.choice([0, 1, 2, 7, 199, 200, 201, 1023, 1024, 1025]) if i < 10 else rng.randrange(1, max_length)
        cases.append(("gen%d-%d" % (seed, i), random_tis(rng, length), random_str(rng, length),
                      random_utf8_bytes(rng, length)))
    return cases


def example_files():
    """The example texts: TIS-620 (.tis) and UTF-8 (.txt)."""
    return sorted(os.path.join(EXAMPLES, name) for name in os.listdir(EXAMPLES) if name.endswith((".tis", ".txt")))

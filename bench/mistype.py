#!/usr/bin/env python3
"""Mistyped Thai text for the benchmarks, made from a clean TIS-620 one.

    /usr/bin/python3 bench/mistype.py [--dense] < clean.tis > mistyped.tis

The clean input is short lines of real text (examples/thai_lines.tis: about
26 bytes a line). A real text's lines are longer, so by default the
sentences are joined, 7 to a line with a space between (about 183 bytes a
line), 500 such lines going round the input, and the mistakes are spread
as in a real mistyped text: about one mistake every two lines, 42% of the
lines holding one or more (in every 50 lines, 17 hold one mistake and 4 hold
two; 25 mistakes). That is one mistake in about 366 bytes; glyphsort -s 2
reports 255 of the 500 lines' mistakes, on 40% of the lines, one report in
359 bytes (a tone mark typed before its consonant can still make a
well-formed pair). The program that wrote every report with its own
write(2) ran the check of 128 MiB of this text at 1.15 x iconv, and 3.9
times faster with standard error buffered: lines of this length are what
make a text with about one mistake every two lines cost what it did.

--dense keeps the short lines and puts one mistake on every second line:
one report every 58 bytes or so, the worst case of many reports, kept as a
row of its own.

The mistakes are of the six kinds that real text has, taken in turn (where
the kind due finds no place, the next kind that does):

1. a tone mark before its above or below vowel,
2. THANTHAKHAT before its above or below vowel,
3. a tone mark after SARA AM,
4. a tone mark before its consonant,
5. NIKHAHIT and SARA AA for SARA AM,
6. SARA E twice for SARA AE.

Bytes only, so the text stays TIS-620; iconv makes its UTF-8 form.
"""

import re
import sys

CONSONANT = b"[\xa1-\xc3\xc5\xc7-\xce]"
VOWEL = b"[\xd1\xd4-\xd9]"  # above and below vowels
TONE = b"[\xe8-\xeb]"
THANTHAKHAT = b"\xec"
SARA_AM = b"\xd3"
NIKHAHIT_SARA_AA = b"\xed\xd2"
SARA_E = b"\xe0"
SARA_AE = b"\xe1"

# Each kind: the pattern of the correct text and what it is mistyped as.
KINDS = [
    (re.compile(b"(" + VOWEL + b")(" + TONE + b")"), lambda m: m.group(2) + m.group(1)),
    (re.compile(b"(" + VOWEL + b")(" + THANTHAKHAT + b")"), lambda m: m.group(2) + m.group(1)),
    (re.compile(b"(" + TONE + b")(" + SARA_AM + b")"), lambda m: m.group(2) + m.group(1)),
    (re.compile(b"(" + CONSONANT + b")(" + TONE + b")"), lambda m: m.group(2) + m.group(1)),
    (re.compile(SARA_AM), lambda m: NIKHAHIT_SARA_AA),
    (re.compile(SARA_AE), lambda m: SARA_E + SARA_E),
]

SENTENCES_PER_LINE = 7
LINES = 500
# Mistakes in each line of a round of 50: 21 lines hold one or more, 4 of
# them two.
ROUND = 50
HOLDING = [n * ROUND // 21 for n in range(21)]
MISTAKES = [0] * ROUND
for place, line in enumerate(HOLDING):
    MISTAKES[line] = 2 if place % 5 == 2 else 1


def paragraphs(sentences):
    """LINES lines of SENTENCES_PER_LINE sentences each, going round."""
    bodies = [s.rstrip(b"\r\n") for s in sentences if s.strip()]
    for n in range(LINES):
        start = n * SENTENCES_PER_LINE
        picked = [bodies[(start + k) % len(bodies)] for k in range(SENTENCES_PER_LINE)]
        yield b" ".join(picked) + b"\n"


class Turn:
    """The kind due next, shared by all lines."""

    def __init__(self):
        self.kind = 0

    def mistype_at(self, line, offset):
        """One mistake at the first place of the kind due at or after
        offset (or before it, if none after), or the next kind that finds
        a place; the line unchanged if none does."""
        for k in range(len(KINDS)):
            kind = (self.kind + k) % len(KINDS)
            pattern, replace = KINDS[kind]
            found = pattern.search(line, offset) or pattern.search(line)
            if found:
                self.kind = (kind + 1) % len(KINDS)
                return line[:found.start()] + replace(found) + line[found.end():]
        return line


def mistype(lines, dense=True):
    """The lines, mistyped; dense (the short lines, a mistake on every
    second one) unless told otherwise."""
    turn = Turn()
    for number, line in enumerate(lines):
        count = (number % 2) if dense else MISTAKES[number % ROUND]
        for j in range(count):
            offset = 0 if dense else len(line) * (2 * j + 1) // (2 * count)
            line = turn.mistype_at(line, offset)
        yield line


def main():
    dense = "--dense" in sys.argv[1:]
    lines = sys.stdin.buffer.read().splitlines(keepends=True)
    if not dense:
        lines = list(paragraphs(lines))
    sys.stdout.buffer.write(b"".join(mistype(lines, dense)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

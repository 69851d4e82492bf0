#!/usr/bin/env python3
"""Mistyped Thai text for the benchmarks, made from a clean TIS-620 one.

    /usr/bin/python3 bench/mistype.py < clean.tis > mistyped.tis

Every second line gets one typing mistake of the six kinds that real text
has, taken in turn (a line where the kind due finds no place gets the next
kind that does):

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


def mistype(lines):
    turn = 0
    for number, line in enumerate(lines):
        if number % 2 == 1:
            for k in range(len(KINDS)):
                pattern, replace = KINDS[(turn + k) % len(KINDS)]
                changed = pattern.sub(replace, line, count=1)
                if changed != line:
                    line = changed
                    turn = (turn + k + 1) % len(KINDS)
                    break
        yield line


def main():
    data = sys.stdin.buffer.read()
    sys.stdout.buffer.write(b"".join(mistype(data.splitlines(keepends=True))))
    return 0


if __name__ == "__main__":
    sys.exit(main())

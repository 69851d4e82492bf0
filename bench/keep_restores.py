#!/usr/bin/env python3
"""How much of a correctly typed Thai text -f and -k give back after the
text went through Unicode NFKC (SARA AM stored as NIKHAHIT + SARA AA, the
tone mark before them), through PDF extraction (NIKHAHIT before the tone),
or picked up zero-width characters between letters and their marks.

    bench/keep_restores.py [BUILD_DIR] [TEXT]

TEXT (default examples/thai_lines.txt) is UTF-8, one sentence a line, typed
in canonical order. For each form of it and each mode the script prints the
lines that come back exactly as typed, out of the lines the form changed,
and the letters lost: what the typed lines hold and the fixed lines do not,
counted one for one (a letter that came back in another place is not lost).
The runs go through TIS-620, so that the fast path for text in canonical
order is the one measured; the form with zero-width characters, which
TIS-620 cannot hold, goes through UTF-8 (-u).
"""
import collections
import os
import random
import subprocess
import sys
import unicodedata

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "build")
text_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "examples", "thai_lines.txt")
glyphsort = os.path.join(build, "glyphsort")

NIKHAHIT, SARA_AA = "\u0e4d", "\u0e32"
ABOVE_SARA_AM = set("\u0e48\u0e49\u0e4a\u0e4b\u0e4c")  # the tone marks and THANTHAKHAT


def nfkc(line):
    return unicodedata.normalize("NFKC", line)


def pdf_order(line):
    """NFKC, then NIKHAHIT before the mark above it, as PDF text extraction gives it."""
    out = list(nfkc(line))
    for i in range(len(out) - 2):
        if out[i] in ABOVE_SARA_AM and out[i + 1] == NIKHAHIT and out[i + 2] == SARA_AA:
            out[i], out[i + 1] = out[i + 1], out[i]
    return "".join(out)


ZERO_WIDTH = "\u200b\u200c\u200d\u2060\ufeff"


def zero_width(line, chooser=random.Random(14)):
    """A zero-width character before one mark or SARA AM in three, as text
    pasted from web pages and word processors has them."""
    out = []
    for c in line:
        if out and (unicodedata.category(c) == "Mn" or c == "\u0e33") and chooser.random() < 1 / 3:
            out.append(chooser.choice(ZERO_WIDTH))
        out.append(c)
    return "".join(out)


def run(mode, lines, utf8=False):
    encoding = "utf-8" if utf8 else "tis-620"
    data = ("\n".join(lines) + "\n").encode(encoding)
    command = [glyphsort, mode, "-s", "0", "-r", "-"] + (["-u"] if utf8 else [])
    done = subprocess.run(command, input=data, capture_output=True, check=True)
    fixed = done.stdout.decode(encoding).split("\n")
    assert fixed[-1] == "" and len(fixed) == len(lines) + 1, "a line feed was lost"
    return fixed[:-1], done.stderr.decode().count("\n")


def lost_letters(typed, fixed):
    lost = collections.Counter(typed)
    lost.subtract(collections.Counter(fixed))
    return {c: n for c, n in lost.items() if n > 0}


def main():
    with open(text_path, encoding="utf-8") as f:
        typed = f.read().split("\n")
    if typed and typed[-1] == "":
        typed.pop()
    print(f"text: {os.path.relpath(text_path, here)}, {len(typed)} lines")
    print(f"{'form':<10} {'mode':<4} {'lines changed':>13} {'restored':>9} {'share':>7} {'letters lost':>12}"
          f" {'on lines':>8} {'reports':>7}  lost")
    forms = (("as typed", lambda s: s, False), ("NFKC", nfkc, False), ("PDF order", pdf_order, False),
             ("zero-width", zero_width, True))
    for form_name, form, utf8 in forms:
        broken = [form(line) for line in typed]
        changed = [i for i, (a, b) in enumerate(zip(typed, broken)) if a != b]
        for mode in ("-f", "-k"):
            fixed, reports = run(mode, broken, utf8)
            # As typed: every line counts; otherwise the lines the form changed.
            counted = changed if changed else range(len(typed))
            restored = sum(1 for i in counted if fixed[i] == typed[i])
            lost_total, lost_lines, kinds = 0, 0, collections.Counter()
            for i in range(len(typed)):
                lost = lost_letters(typed[i], fixed[i])
                if lost:
                    lost_lines += 1
                    lost_total += sum(lost.values())
                    for c, n in lost.items():
                        kinds[unicodedata.name(c).replace("THAI CHARACTER ", "")] += n
            share = 100.0 * restored / len(counted) if counted else 100.0
            detail = ", ".join(f"{n} {name}" for name, n in kinds.most_common()) or "-"
            print(f"{form_name:<10} {mode:<4} {len(changed):>13} {restored:>9} {share:>6.1f}% {lost_total:>12}"
                  f" {lost_lines:>8} {reports:>7}  {detail}")


main()

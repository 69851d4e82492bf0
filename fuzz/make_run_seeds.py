#!/usr/bin/python3
"""Writes the large seeds of fuzz_run's corpus (fuzz/corpus/run/), from the
examples: inputs of 16 to 70 KB that cross the run's block boundaries, the
UTF-8 decoder's block of 16 KiB and the read block of 64 KiB, with a cell,
a UTF-8 character, an ill-formed sequence or a zero-width character cut by
each boundary. Run from the source tree: fuzz/make_run_seeds.py"""

import os

DECODE_BLOCK = 16384
READ_BLOCK = 65536
HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "examples")
CORPUS = os.path.join(HERE, "corpus", "run")


def example(name):
    with open(os.path.join(EXAMPLES, name), "rb") as f:
        return f.read()


def repeated(text, size):
    return (text * (size // len(text) + 1))[:size]


def across(filler, piece, boundaries, size):
    """`filler` repeated to `size` bytes, with `piece` put so that each
    boundary falls one byte into it."""
    data = bytearray(repeated(filler, size))
    for boundary in boundaries:
        data[boundary - 1:boundary - 1 + len(piece)] = piece
    return bytes(data[:size])


THAI_TIS = example("thai_lines.tis")
THAI_UTF8 = example("thai_lines.txt")
MISTYPED = example("mistyped.tis")
SAMPLE = example("sample.tis")
SAMPLE_UTF8 = example("sample.utf8.txt")
KO_KAI = "\u0e01".encode()          # three bytes in UTF-8
EMOJI = "\U0001f600".encode()       # four bytes
ZERO_WIDTH = "\u0e01\u200b\u0e48".encode()  # a letter, U+200B, its tone mark
# SARA E, KO KAI, MAI EK, SARA I typed out of order: a cell the fix re-orders.
TIS_CELL = b"\xe0\xa1\xe8\xd4"
BOUNDARIES = (DECODE_BLOCK, 2 * DECODE_BLOCK, READ_BLOCK)

SEEDS = {
    "large_thai_tis": repeated(THAI_TIS, 70000),
    "large_thai_utf8": across(THAI_UTF8, KO_KAI, BOUNDARIES, 70000),
    "large_emoji_utf8": across(THAI_UTF8, EMOJI, BOUNDARIES, 66000),
    "large_cells_tis": across(THAI_TIS, TIS_CELL, BOUNDARIES, 66000),
    "large_mistyped_tis": across(MISTYPED, b"\xe0\xe0\xa1", BOUNDARIES, 66000),
    "large_cut_utf8": across(SAMPLE_UTF8, b"\xe0\xb8", (DECODE_BLOCK, READ_BLOCK), 65600),
    "large_ill_formed_utf8": across(THAI_UTF8, b"\xf0\x9f\x98 \xed\xa0\x80\xc0\xaf", BOUNDARIES, 70000),
    "large_zero_width_utf8": across(THAI_UTF8, ZERO_WIDTH, BOUNDARIES, 68000),
    "large_reports_tis": repeated(SAMPLE, 18000),
    "large_one_line_tis": across(THAI_TIS.replace(b"\n", b" "), TIS_CELL, BOUNDARIES, 70000),
    "large_sample_utf8": repeated(SAMPLE_UTF8, 33000),
}

if __name__ == "__main__":
    for name, data in SEEDS.items():
        with open(os.path.join(CORPUS, name), "wb") as f:
            f.write(data)

#!/usr/bin/env python3
"""Thai text that says little twice, for the --dictionary rows of
bench/throughput.sh: the catalogue lines of bench/dictionary_restores.py
(each line once, as that script reads them), and the same lines with its
typing mistakes in them, both in TIS-620.

    /usr/bin/python3 bench/dictionary_text.py OUT_DIR

Writes OUT_DIR/catalogue.tis (every line) and OUT_DIR/catalogue_mistyped.tis
(the lines that took a mistake, mistyped). The characters TIS-620 lacks
(curly quotes, dashes, a few symbols) are left out, as `iconv -c` would.
Exits with status 3, having written nothing, when the system holds no Thai
message catalogues.
"""
import glob
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dictionary_restores  # noqa: E402


def tis(lines):
    return "".join(line + "\n" for line in lines).encode("tis_620", errors="ignore")


def main():
    out_dir = sys.argv[1]
    if not os.environ.get("TEXT") and not glob.glob(dictionary_restores.CATALOGUES):
        return 3
    lines = dictionary_restores.catalogue_lines()
    made = dictionary_restores.mistype(lines, random.Random(int(os.environ.get("SEED", "25"))))
    mistyped = [m[1] for line, m in zip(lines, made) if m is not None and m[1] != line]
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "catalogue.tis"), "wb") as f:
        f.write(tis(lines))
    with open(os.path.join(out_dir, "catalogue_mistyped.tis"), "wb") as f:
        f.write(tis(mistyped))
    return 0


if __name__ == "__main__":
    sys.exit(main())

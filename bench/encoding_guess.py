#!/usr/bin/python3
"""How often the encoding guess takes TIS-620 text for UTF-8 (and UTF-8
for TIS-620), for each K (the multi-byte characters the guess needs) and
for N (the KiB of non-ASCII bytes it looks at), on real text:

- every word of hunspell-th's list, alone and joined in lines of 8 words;
- every line of bench/thai_lines.txt and examples/thai_lines.txt;
- every msgstr of the Thai message catalogues in /usr/share/locale/th;
- random byte mixes: uniform bytes, and Thai TIS-620 letters with ASCII.

Each text is tried in TIS-620 (characters TIS-620 lacks left out) and in
UTF-8. The model of the guess here is the rule the program follows, and
tests/unit/encoding_guess_test.cpp holds the program's guess against the
same lists.

    /usr/bin/python3 bench/encoding_guess.py [SOURCE_DIR]
"""
import gettext
import glob
import os
import random
import sys

BOM = b"\xef\xbb\xbf"


def sequence_length(b, i):
    """Length of the well-formed UTF-8 sequence at b[i] (non-ASCII), 0 if none."""
    lead = b[i]
    if 0xC2 <= lead <= 0xDF:
        need, low, high = 1, 0x80, 0xBF
    elif lead == 0xE0:
        need, low, high = 2, 0xA0, 0xBF
    elif 0xE1 <= lead <= 0xEC or 0xEE <= lead <= 0xEF:
        need, low, high = 2, 0x80, 0xBF
    elif lead == 0xED:
        need, low, high = 2, 0x80, 0x9F
    elif lead == 0xF0:
        need, low, high = 3, 0x90, 0xBF
    elif 0xF1 <= lead <= 0xF3:
        need, low, high = 3, 0x80, 0xBF
    elif lead == 0xF4:
        need, low, high = 3, 0x80, 0x8F
    else:
        return 0
    for k in range(need):
        j = i + 1 + k
        if j >= len(b):
            return 0
        if not (low <= b[j] <= high):
            return 0
        low, high = 0x80, 0xBF
    return need + 1


def looks(b, limit):
    """(well-formed, multi-byte characters) over the characters that begin
    within the first `limit` non-ASCII bytes."""
    seen = 0
    chars = 0
    i = 0
    while i < len(b) and seen < limit:
        if b[i] < 0x80:
            i += 1
            continue
        n = sequence_length(b, i)
        if n == 0:
            return False, chars
        chars += 1
        seen += n
        i += n
    return True, chars


def guess_utf8(b, n_kib, k):
    if b.startswith(BOM):
        return True
    ok, chars = looks(b, n_kib * 1024)
    return ok and chars >= k


def tis(text):
    return text.encode("tis-620", errors="ignore")


def corpora(source):
    words = [w.split("/")[0] for w in open("/usr/share/hunspell/th_TH.dic", encoding="utf-8").read().split("\n")[1:] if w]
    lines = []
    for name in ("bench/thai_lines.txt", "examples/thai_lines.txt"):
        lines += [l for l in open(os.path.join(source, name), encoding="utf-8").read().split("\n") if l]
    msgs = []
    for path in sorted(glob.glob("/usr/share/locale/th/LC_MESSAGES/*.mo")):
        with open(path, "rb") as f:
            catalog = gettext.GNUTranslations(f)._catalog
        msgs += [v for v in catalog.values() if isinstance(v, str) and v]
    rng = random.Random(20)
    joined = [" ".join(words[i:i + 8]) for i in range(0, len(words), 8)]
    thai_bytes = [c for c in range(0xA1, 0xFC) if bytes([c]).decode("tis-620", errors="ignore")]
    uniform = [bytes(rng.randrange(256) for _ in range(rng.choice((4, 16, 64, 256, 4096)))) for _ in range(20000)]
    thai_ascii = [bytes(rng.choice(thai_bytes) if rng.random() < 0.7 else rng.randrange(0x20, 0x7F)
                        for _ in range(rng.choice((4, 16, 64, 256, 4096)))) for _ in range(20000)]
    return [
        ("hunspell-th words", words),
        ("the words, 8 to a line", joined),
        ("Thai text lines", lines),
        ("message catalogue texts", msgs),
        ("all catalogue texts as one file", ["\n".join(msgs)]),
    ], [("random bytes", uniform), ("random TIS-620 Thai and ASCII", thai_ascii)]


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    texts, mixes = corpora(source)
    # The longest run of TIS-620 text that is well-formed UTF-8: N must lie far above it.
    longest = 0
    for _, items in texts:
        for t in items:
            b = tis(t)
            ok, _ = looks(b, 1 << 62)
            i, seen = 0, 0
            while i < len(b):
                if b[i] < 0x80:
                    i += 1
                    continue
                n = sequence_length(b, i)
                if n == 0:
                    break
                seen += n
                i += n
            longest = max(longest, seen)
    print(f"longest well-formed run of non-ASCII bytes at the start of a TIS-620 text: {longest} bytes")
    print()
    print("N = 1 KiB. 'with Thai': of the TIS-620 texts taken for UTF-8, those whose UTF-8 reading holds a Thai letter")
    print("(the only ones a fix could change).")
    print()
    print("| texts | count | K | TIS-620 taken for UTF-8 | with Thai | UTF-8 taken for TIS-620 |")
    print("|---|---|---|---|---|---|")
    for n_kib in (1,):
        for label, items in texts:
            tis_forms = [tis(t) for t in items]
            tis_forms = [b for b in tis_forms if any(c >= 0x80 for c in b)]
            utf_forms = [t.encode("utf-8") for t in items if any(ord(c) >= 0x80 for c in t)]
            for k in (1, 2, 3):
                taken = [b for b in tis_forms if guess_utf8(b, n_kib, k)]
                fp = len(taken)
                thai = sum(any(0x0E01 <= ord(c) <= 0x0E5B for c in b.decode("utf-8", errors="replace")) for b in taken)
                fn = sum(not guess_utf8(b, n_kib, k) for b in utf_forms)
                print(f"| {label} | {len(tis_forms)} | {k} | {fp} ({100 * fp / len(tis_forms):.4f}%) | {thai} | "
                      f"{fn} ({100 * fn / max(1, len(utf_forms)):.4f}%) |")
        for label, items in mixes:
            for k in (1, 2, 3):
                fp = sum(guess_utf8(b, n_kib, k) for b in items)
                print(f"| {label} | {len(items)} | {k} | {fp} ({100 * fp / len(items):.4f}%) | | |")


if __name__ == "__main__":
    main()

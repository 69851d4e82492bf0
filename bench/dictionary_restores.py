#!/usr/bin/env python3
"""How many mistyped lines -k and -k --dictionary give back exactly, and
how many correct lines each changes.

    bench/dictionary_restores.py [BUILD_DIR] [WORD_LIST] [OUT_DIR]

The text is real Thai: the translations Debian packages ship in their
message catalogues (/usr/share/locale/th/LC_MESSAGES/*.mo), each msgstr cut
into lines and GTK's mnemonic underscores taken out, the lines with Thai
letters kept once. The word list
(default Debian's hunspell-th, /usr/share/hunspell/th_TH.dic) is another
work, so the text is not scored against itself. Every line that can take
one gets one of six typing mistakes, the kinds taken in turn:

  tone-before-vowel    a tone mark typed before the vowel above or below it
  diacritic-before-vowel  an above diacritic typed before that vowel
  tone-after-sara-am   a tone mark typed after SARA AM
  tone-before-consonant  a tone mark typed before its consonant
  nikhahit-sara-aa     NIKHAHIT + SARA AA typed for SARA AM
  sara-e-twice         SARA E typed twice for SARA AE

Both forms go through -u (the catalogues hold characters TIS-620 lacks).
OUT_DIR (default a temporary folder) keeps clean.txt and mistyped.txt.
TEXT=FILE takes FILE's lines (UTF-8) instead of the catalogues' and
SEED=N another choice of mistakes.
"""
import collections
import gettext
import glob
import os
import random
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CATALOGUES = "/usr/share/locale/th/LC_MESSAGES/*.mo"
# Set by main(): the script is also imported for its text and its mistakes
# (bench/dictionary_text.py).
glyphsort = None


def is_thai(c):
    return "\u0e01" <= c <= "\u0e5b"


CONSONANTS = {chr(c) for c in range(0x0E01, 0x0E2F)} - {"\u0e24", "\u0e26"}
LEADING = set("\u0e40\u0e41\u0e42\u0e43\u0e44")
TONES = set("\u0e48\u0e49\u0e4a\u0e4b")
DIACRITICS = set("\u0e47\u0e4c\u0e4d\u0e4e")
ABOVE_BELOW = set("\u0e31\u0e34\u0e35\u0e36\u0e37\u0e38\u0e39")
SARA_AM, NIKHAHIT, SARA_AA, SARA_E, SARA_AE = "\u0e33", "\u0e4d", "\u0e32", "\u0e40", "\u0e41"


def catalogue_lines():
    seen = set()
    lines = []
    if os.environ.get("TEXT"):
        # Another text, one line each (UTF-8).
        with open(os.environ["TEXT"], encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if any(is_thai(c) for c in line) and line not in seen:
                    seen.add(line)
                    lines.append(line)
        return lines
    for path in sorted(glob.glob(CATALOGUES)):
        with open(path, "rb") as f:
            catalog = gettext.GNUTranslations(f)._catalog
        for key, value in sorted(catalog.items(), key=lambda kv: str(kv[0])):
            if not isinstance(value, str) or key == "":
                continue
            for line in value.split("\n"):
                # GTK's mnemonic underscores are no part of the text.
                line = line.strip().replace("_", "")
                if any(is_thai(c) for c in line) and line not in seen:
                    seen.add(line)
                    lines.append(line)
    return lines


# Each mistake: where it can go in a line (indices), and the line with it made there.
def sites_tone_before_vowel(s):
    return [i for i in range(1, len(s) - 1) if s[i] in ABOVE_BELOW and s[i + 1] in TONES]


def sites_diacritic_before_vowel(s):
    return [i for i in range(1, len(s) - 1) if s[i] in ABOVE_BELOW and s[i + 1] in DIACRITICS]


def swap(s, i):
    return s[:i] + s[i + 1] + s[i] + s[i + 2:]


def sites_tone_after_sara_am(s):
    return [i for i in range(1, len(s) - 1) if s[i] in TONES and s[i + 1] == SARA_AM]


def sites_tone_before_consonant(s):
    # The tone's consonant, with at most a vowel above or below between them.
    out = []
    for i in range(1, len(s)):
        if s[i] not in TONES:
            continue
        c = i - 1
        if s[c] in ABOVE_BELOW:
            c -= 1
        if c >= 1 and s[c] in CONSONANTS:
            out.append((i, c))
    return out


def tone_before_consonant(s, site):
    i, c = site
    return s[:c] + s[i] + s[c:i] + s[i + 1:]


def sites_sara_am(s):
    return [i for i in range(len(s)) if s[i] == SARA_AM]


def sites_sara_ae(s):
    return [i for i in range(len(s)) if s[i] == SARA_AE]


KINDS = [
    ("tone-before-vowel", sites_tone_before_vowel, swap),
    ("diacritic-before-vowel", sites_diacritic_before_vowel, swap),
    ("tone-after-sara-am", sites_tone_after_sara_am, swap),
    ("tone-before-consonant", sites_tone_before_consonant, tone_before_consonant),
    ("nikhahit-sara-aa", sites_sara_am, lambda s, i: s[:i] + NIKHAHIT + SARA_AA + s[i + 1:]),
    ("sara-e-twice", sites_sara_ae, lambda s, i: s[:i] + SARA_E + SARA_E + s[i + 1:]),
]


def mistype(lines, chooser):
    """One mistake in each line that can take one, the kinds in turn."""
    out = []
    turn = 0
    for line in lines:
        made = None
        for k in range(len(KINDS)):
            name, sites, make = KINDS[(turn + k) % len(KINDS)]
            found = sites(line)
            if found:
                made = (name, make(line, chooser.choice(found)))
                turn = (turn + k + 1) % len(KINDS)
                break
        out.append(made)
    return out


def run(args, text):
    done = subprocess.run([glyphsort, "-u", "-r", "-"] + args, input=text.encode(), capture_output=True, check=True)
    return done.stdout.decode().split("\n")


def main():
    global glyphsort
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "build")
    word_list = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/hunspell/th_TH.dic"
    out_dir = sys.argv[3] if len(sys.argv) > 3 else tempfile.mkdtemp(prefix="glyphsort-dictionary-")
    glyphsort = os.path.join(build, "glyphsort")
    os.makedirs(out_dir, exist_ok=True)
    lines = catalogue_lines()
    made = mistype(lines, random.Random(int(os.environ.get("SEED", "25"))))
    pairs = [(line, m[0], m[1]) for line, m in zip(lines, made) if m is not None and m[1] != line]
    clean = "\n".join(lines) + "\n"
    mistyped = "\n".join(p[2] for p in pairs) + "\n"
    with open(os.path.join(out_dir, "clean.txt"), "w") as f:
        f.write(clean)
    with open(os.path.join(out_dir, "mistyped.txt"), "w") as f:
        f.write(mistyped)
    source = os.environ.get("TEXT") or f"{len(glob.glob(CATALOGUES))} catalogues"
    print(f"{len(lines)} Thai lines from {source}; "
          f"{len(pairs)} mistyped; word list {word_list}; texts in {out_dir}")
    modes = [("-k", ["-k"]), ("-k --dictionary", ["-k", "--dictionary=" + word_list]),
             ("-f", ["-f"]), ("-f --dictionary", ["-f", "--dictionary=" + word_list])]
    print("| mode | mistyped lines restored | correct lines changed |")
    print("|---|---|---|")
    per_kind = {}
    for name, args in modes:
        fixed = run(args, mistyped)
        restored = collections.Counter()
        total = collections.Counter(p[1] for p in pairs)
        for (line, kind, _), out in zip(pairs, fixed):
            restored[kind] += out == line
        changed = sum(a != b for a, b in zip(lines, run(args, clean)))
        per_kind[name] = restored
        r = sum(restored.values())
        print(f"| `{name}` | {r} of {len(pairs)}, {100 * r / len(pairs):.2f}% | {changed} of {len(lines)} "
              f"(1 in {len(lines) / changed:.0f})|" if changed else
              f"| `{name}` | {r} of {len(pairs)}, {100 * r / len(pairs):.2f}% | 0 of {len(lines)} |")
    print()
    print("| mistake | lines | " + " | ".join(f"`{n}`" for n, _ in modes) + " |")
    print("|---|---|" + "---|" * len(modes))
    for name, _, _ in KINDS:
        n = sum(1 for p in pairs if p[1] == name)
        print(f"| {name} | {n} | " + " | ".join(f"{per_kind[m][name]} ({100 * per_kind[m][name] / max(n, 1):.1f}%)" for m, _ in modes) + " |")


if __name__ == "__main__":
    main()

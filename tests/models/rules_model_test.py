"""Holds the built program against rules_model.py on generated text: random
and adversarial mixes of Thai letters of every class, line feeds, ASCII,
control codes and (with -u) ill-formed UTF-8, zero-width characters, a byte
order mark and characters TIS-620 lacks; check mode at every level, -f, and
-k on text already in canonical order; plain, gnu and jsonl forms with both
column units; with and without -e. Standard output, standard error and the
status are compared byte for byte in the plain form, and field by field in
gnu and jsonl (the message there is the plain one, then the characters
named, which are not compared). The first mismatch is cut down to the
shortest input that still fails and printed with the command that
reproduces it.

Usage: rules_model_test.py GLYPHSORT [CASES] [SEED]
"""

import json
import os
import random
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rules_model  # noqa: E402

# Letters by class, as TIS-620 bytes, for generating text: every class,
# with the bytes the rules single out (SARA E, SARA AA, NIKHAHIT, RU) more
# often than their share.
BY_CLASS = {}
for _b in range(256):
    BY_CLASS.setdefault(rules_model.CLASS[_b], []).append(_b)
FAVOURITES = [0xE0, 0xE0, 0xD2, 0xD2, 0xED, 0xC4, 0xA1, 0xB9, 0xE8, 0xE9, 0xD4, 0xD8, 0xD3, 0x20, 0x0A, 0x0A]

# With -u: characters TIS-620 lacks, and ill-formed parts of every kind
# (a lone continuation byte, a sequence cut short, an overlong form, a
# surrogate, a code point above U+10FFFF, bytes that never start one).
FOREIGN = ["\u200b", "\u200c", "\u200d", "\u2060", "\ufeff", "\u201c", "\U0001F600", "\u00e9", "\u00a0",
           "\u0e00", "\u0e5c", "\u0e7f", "\u0080", "\u009f"]
ILL_FORMED = [b"\x80", b"\xbf", b"\xe0\xb8", b"\xe0", b"\xf0\x9f\x98", b"\xc0\x80", b"\xc1\xbf", b"\xed\xa0\x80",
              b"\xf4\x90\x80\x80", b"\xff", b"\xfe", b"\xf8\x88\x80\x80\x80", b"\xe0\x80\x80", b"\xc2", b"\xe0\xb9"]


def thai_byte(rng):
    roll = rng.random()
    if roll < 0.35:
        return rng.choice(FAVOURITES)
    if roll < 0.9:
        return rng.choice(BY_CLASS[rng.choice(sorted(BY_CLASS))])
    return rng.randrange(256)


def tis_text(rng, length):
    return bytes(thai_byte(rng) for _ in range(length))


def utf8_text(rng, length):
    out = bytearray()
    if rng.random() < 0.15:
        out += b"\xef\xbb\xbf"
    for _ in range(length):
        roll = rng.random()
        if roll < 0.75:
            b = thai_byte(rng)
            if 0xA0 <= b <= 0xFB:
                out += chr(0x0E00 + b - 0xA0).encode()
            elif b < 0x80:
                out.append(b)
            else:
                out += ILL_FORMED[b % len(ILL_FORMED)]  # the bytes of TIS-620 with no character here
        elif roll < 0.87:
            out += rng.choice(FOREIGN).encode("utf-8")
        else:
            out += rng.choice(ILL_FORMED)
    return bytes(out)


def canonical(data, utf8):
    """Text that -f leaves as it is with no report of its fix stage: the fix
    stage's own output, when it is a fixed point."""
    first = rules_model.run(data, fix=True, level=0, utf8=utf8)
    candidate = b"".join(raw if raw is not None else (rules_model.utf8_of(u) if utf8 else bytes([u]))
                         for u, raw in first.fix_stage_units)
    again = rules_model.run(candidate, fix=True, level=0, utf8=utf8)
    again_text = b"".join(raw if raw is not None else (rules_model.utf8_of(u) if utf8 else bytes([u]))
                          for u, raw in again.fix_stage_units)
    fix_reports = [r for r in again.reports if r.rule not in ("line-start", "pair-order", "invalid-utf8")]
    if again_text != candidate or fix_reports:
        return None
    # -k also removes a zero-width character before a mark: not canonical.
    units = rules_model.characters(candidate, utf8)
    for (_, raw), (unit, _) in zip(units, units[1:]):
        if raw.decode("utf-8", "replace") in rules_model.ZERO_WIDTH and unit is not None \
                and rules_model.CLASS[unit] not in rules_model.SPACING + ("CTRL",):
            return None
    return candidate


GNU = re.compile(r"^(.*):(\d+):(\d+): (error|warning|note): (.*) \[([a-z0-9-]+)\]$")


def place(report, columns, bom_counted, dropped_at_first, bom_files):
    where = report.where
    if dropped_at_first and report.first_dropped is not None:
        where = report.first_dropped
    column = where.byte_column if columns == "byte" else where.column
    if not bom_counted and where.line == 0 and report.file in bom_files and column > 0:
        column -= 3 if columns == "byte" else 1
    return where.line + 1, column + 1, where.offset


def expected_tool_lines(reports, form, columns, variant, bom_files):
    """What each gnu or jsonl line must hold, as a comparable record."""
    bom_counted, dropped_at_first = variant
    out = []
    for r in reports:
        line, column, offset = place(r, columns, bom_counted, dropped_at_first, bom_files)
        fields = {"file": r.file, "line": line, "column": column, "severity": r.severity, "rule": r.rule,
                  "message": r.message}
        if form == "jsonl":
            fields["offset"] = offset
            if r.cls is not None:
                fields["class"] = r.cls
            if r.prev_cls is not None:
                fields["previous_class"] = r.prev_cls
        out.append(fields)
    return out


def read_tool_lines(stderr, form):
    out = []
    for text in stderr.decode("utf-8", "replace").splitlines():
        if form == "jsonl":
            obj = json.loads(text)
        else:
            m = GNU.match(text)
            if not m:
                return None
            obj = {"file": m[1], "line": int(m[2]), "column": int(m[3]), "severity": m[4], "message": m[5],
                   "rule": m[6]}
        # The message is the plain one, then what the characters involved were.
        message = obj.get("message", "")
        cut = message.find(" (")
        obj["message"] = message if cut < 0 else message[:cut]
        obj.pop("stage", None)
        out.append(obj)
    return out


# The positions of gnu and jsonl (a byte order mark at the start is no
# column; a dropped cell's report points at its first letter):
#   printf '\xef\xbb\xbf\xe0\xb9\x88x\n' | glyphsort -u --format gnu -r -      (column 1, not 2)
#   printf 'abc \xe8x\n' > d.tis; glyphsort -f --format gnu -r d.tis -w /dev/null   (:1:5:, not :1:6:)
VARIANTS = [((False, True), None)]


def joined_parts(model_out, data):
    """A -u fix whose output holds a character the input did not: dropping a
    letter between two ill-formed parts let their bytes join, as in
    printf 'a\\xe0\\xb8\\xe0\\xb9\\x88\\x81\\n' | glyphsort -u -f -r -
    (writes a + U+0E01). The rule: no output character, but U+FFFD, that
    the input lacks."""
    typed = {raw for unit, raw in rules_model.characters(data, True) if unit is not None}
    # What the composer makes: SARA AE of two SARA E, SARA AM of NIKHAHIT and SARA AA.
    made = {"\ufffd".encode(), "\u0e41".encode(), "\u0e33".encode()}
    return any(unit is not None and raw not in typed and raw not in made
               for unit, raw in rules_model.characters(bytes(model_out), True))


def argv_of(binary, o):
    argv = [binary] + {"check": [], "fix": ["-f"], "keep": ["-k"], "keep-any": ["-k"]}[o["mode"]]
    argv += ["-s", str(o["level"])] if o["level"] is not None else []
    argv += ["-u"] if o["utf8"] else []
    argv += ["-e"] if o["exit_code"] else []
    argv += ["--format", o["form"], "--columns", o["columns"]] if o["form"] != "plain" else []
    argv += ["-w", OUT] if o["to_file"] else []
    return argv + ["-r", NAME]


NAME, OUT = "in.txt", "out.txt"


def run_program(binary, work, o, data):
    """The program's standard streams and status, its output file's bytes in
    place of standard output with -w."""
    with open(os.path.join(work, NAME), "wb") as f:
        f.write(data)
    if os.path.exists(os.path.join(work, OUT)):
        os.unlink(os.path.join(work, OUT))
    got = subprocess.run(argv_of(binary, o), cwd=work, capture_output=True, timeout=120)
    if o["to_file"]:
        if got.stdout:
            return got, b"standard output written with -w: " + got.stdout
        with open(os.path.join(work, OUT), "rb") as f:
            return got, f.read()
    return got, got.stdout


def compare(binary, work, o, data):
    """Runs one case; gives (problem or None, known difference or None, details)."""
    got, out = run_program(binary, work, o, data)
    if o["mode"] == "keep-any":
        # -k on its own output writes the same bytes, whatever the text.
        again, out_again = run_program(binary, work, o, out)
        problem = None if out_again == out else "-k on its own output changed it"
        return problem, None, (again, out, 0, b"", None)
    level = 2 if o["level"] is None else o["level"]
    model = rules_model.run(data, fix=o["mode"] == "fix", level=level, utf8=o["utf8"],
                            keep_identity=o["mode"] == "keep", input_name=NAME,
                            output_name=OUT if o["to_file"] else "-")
    want_out = bytes(model.output)
    want_status = 2 if o["exit_code"] and model.reports else 0
    want_plain = "".join(r.plain() for r in model.reports).encode()
    details = (got, want_out, want_status, want_plain, model)
    known = None
    # The model writes U+FFFD where a drop would join two ill-formed parts;
    # the rule itself is checked on the program's output as well.
    if o["mode"] == "fix" and o["utf8"] and joined_parts(out, data):
        return "the output holds a character the input did not", None, details
    if out != want_out:
        return "stdout", None, details
    if got.returncode != want_status:
        return "status", None, details
    if o["form"] == "plain":
        return (None, known, details) if got.stderr == want_plain else ("stderr", None, details)
    bom_files = {NAME} if o["utf8"] and data.startswith(b"\xef\xbb\xbf") else set()
    if bom_files and want_out.startswith(b"\xef\xbb\xbf"):
        bom_files.add(OUT if o["to_file"] else "-")
    read = read_tool_lines(got.stderr, o["form"])
    for variant, why in VARIANTS:
        if read == expected_tool_lines(model.reports, o["form"], o["columns"], variant, bom_files):
            return None, why or known, details
    details = details + (read, expected_tool_lines(model.reports, o["form"], o["columns"], VARIANTS[0][0], bom_files))
    return o["form"] + " lines", None, details


def shrink(binary, work, o, data):
    """The shortest input found by cutting pieces out that still fails."""
    step = max(1, len(data) // 2)
    while step >= 1:
        i, cut = 0, False
        while i < len(data):
            smaller = data[:i] + data[i + step:]
            if o["mode"] == "keep" and canonical(smaller, o["utf8"]) != smaller:
                i += step
                continue
            if compare(binary, work, o, smaller)[0]:
                data, cut = smaller, True
            else:
                i += step
        if not cut:
            step //= 2
    return data


def show(binary, work, o, data):
    problem, _, details = compare(binary, work, o, data)
    got, want_out, want_status, want_plain = details[:4]
    print("mismatch (%s): printf '%s' > %s; %s" % (problem, "".join("\\x%02x" % b for b in data), NAME,
                                                  " ".join(["glyphsort"] + argv_of(binary, o)[1:])))
    print("output: got  %s\n        want %s" % (run_program(binary, work, o, data)[1].hex(" ") or "(none)",
                                                want_out.hex(" ") or "(none)"))
    print("status: got %d, want %d" % (got.returncode, want_status))
    if len(details) > 5:
        for have, want in zip(details[5] or [], details[6]):
            if have != want:
                print("first differing line:\n  got  %s\n  want %s" % (have, want))
                break
        else:
            print("stderr: got %d lines, want %d" % (len(details[5] or []), len(details[6])))
    else:
        print("stderr got:\n%sstderr want:\n%s" % (got.stderr.decode("utf-8", "replace"), want_plain.decode()))


def main():
    binary = os.path.abspath(sys.argv[1])
    cases = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 19
    rng = random.Random(seed)
    passed, counts, known_counts = 0, {}, {}
    with tempfile.TemporaryDirectory() as work:
        for _ in range(cases):
            utf8 = rng.random() < 0.5
            length = rng.choice([0, 1, 2, 3, 5, 8, 13, 40, 120]) if rng.random() < 0.9 else rng.randrange(150, 2500)
            data = (utf8_text if utf8 else tis_text)(rng, length)
            mode = rng.choice(["check", "check", "fix", "fix", "keep", "keep-any"])
            if mode == "keep":
                data = canonical(data, utf8)
                if data is None:
                    mode, data = "fix", (utf8_text if utf8 else tis_text)(rng, length)
            o = {"mode": mode, "utf8": utf8, "level": rng.choice([None, 0, 1, 2, 2]),
                 "form": rng.choice(["plain", "plain", "gnu", "jsonl"]), "columns": rng.choice(["char", "byte"]),
                 "exit_code": rng.random() < 0.3, "to_file": rng.random() < 0.2}
            problem, known, _ = compare(binary, work, o, data)
            if problem:
                show(binary, work, o, shrink(binary, work, o, data))
                return 1
            passed += 1
            counts[mode] = counts.get(mode, 0) + 1
            if known:
                known_counts[known] = known_counts.get(known, 0) + 1
    print("%d cases as the rules say (%s; keep-any: -k on its own output); known differences: %s"
          % (passed, ", ".join("%s %d" % kv for kv in sorted(counts.items())), known_counts or "none"))
    return 0


if __name__ == "__main__":
    sys.exit(main())

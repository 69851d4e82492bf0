#!/usr/bin/python3
"""The report forms as their readers see them.

Every jsonl line is parsed by Python's json module and held against the
file it names: the line and column (characters, or bytes with --columns
byte) must be where the byte offset lies, and for a check in check mode the
character at the offset must be the one the message names first. The gnu
and github lines of the same run must say the same once parsed (github
unescaped as the Actions runner does). Every character name in a message,
and the program's whole name table, must be Python's unicodedata name.

Usage: report_consumers.py GLYPHSORT EXAMPLES_DIR SOURCE_DIR
"""
import bisect
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import unicodedata

GLYPHSORT, EXAMPLES, SOURCE = sys.argv[1:4]

SEVERITY = {
    "line-start": "error", "pair-order": "error", "invalid-utf8": "error",
    "glyph-replaced": "warning", "glyph-ignored": "warning", "partial-cell": "warning",
    "no-consonant": "warning", "incomplete-cell": "warning", "sara-e-merged": "note",
    "kept-as-typed": "warning", "duplicate-removed": "note", "sara-am-merged": "note",
    "lakkhangyao-merged": "note", "zero-width-removed": "note",
}
KEYS = ["file", "line", "column", "offset", "severity", "rule", "message"]
NAMED = re.compile(r"U\+([0-9A-F]{4,6})((?: [A-Z][A-Z0-9-]*)*)")
failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what)


def run(args, cwd):
    done = subprocess.run([GLYPHSORT] + args, cwd=cwd, capture_output=True)
    if done.returncode not in (0, 2):
        fail(f"{args}: status {done.returncode}: {done.stderr[:200]!r}")
    return done.stderr


def tis_byte(code_point):
    return code_point - 0x0E00 + 0xA0 if code_point >= 0x0E01 else code_point


def line_starts(data):
    """The offset of every line's first byte."""
    return [0] + [m.end() for m in re.finditer(b"\n", data)]


def check_position(where, report, data, starts, utf8, columns):
    offset = report["offset"]
    if not 0 <= offset <= len(data):
        fail(f"{where}: offset {offset} outside the file of {len(data)} bytes")
        return
    line = bisect.bisect_right(starts, offset)
    before = data[starts[line - 1]:offset]
    if columns == "byte" or not utf8:
        column = len(before) + 1
    else:
        # One character per ill-formed part, as Python's decoder replaces them.
        column = len(before.decode("utf-8", "replace")) + 1
    if (report["line"], report["column"]) != (line, column):
        fail(f"{where}: line {report['line']} column {report['column']}, but offset {offset} is at {line}:{column}: {report}")


def check_names(where, message):
    for hex_digits, name in NAMED.findall(message):
        want = unicodedata.name(chr(int(hex_digits, 16)), "")
        if name and name.strip() != want:
            fail(f"{where}: U+{hex_digits} named {name.strip()!r}, unicodedata says {want!r}")


def first_named(message):
    """The code point the characters in parentheses begin with, if named by one."""
    found = NAMED.match(message[message.rfind(" (") + 2:])
    return int(found.group(1), 16) if found else None


def check_run(name, data, args, utf8, work):
    """Runs one input in the three machine forms and checks every line."""
    with open(os.path.join(work, "in"), "wb") as f:
        f.write(data)
    columns = "byte" if "byte" in args else "char"
    jsonl = run(args + ["--format", "jsonl", "-r", "in"], work)
    output = open(os.path.join(work, "out"), "rb").read() if os.path.exists(os.path.join(work, "out")) else b""
    reports = []
    starts = {False: line_starts(data), True: line_starts(output)}
    for number, line in enumerate(jsonl.split(b"\n")[:-1], 1):
        where = f"{name} {' '.join(args)} line {number}"
        try:
            report = json.loads(line)
        except ValueError as error:
            fail(f"{where}: not JSON: {error}: {line!r}")
            continue
        reports.append(report)
        keys = list(report)
        if keys[:7] != KEYS or not set(keys[7:]) <= {"class", "previous_class"}:
            fail(f"{where}: keys {keys}")
            continue
        if SEVERITY.get(report["rule"]) != report["severity"]:
            fail(f"{where}: {report['rule']} with severity {report['severity']}")
        if not all(isinstance(report[k], int) for k in ("line", "column", "offset")) or report["line"] < 1 or report["column"] < 1:
            fail(f"{where}: positions {report}")
            continue
        check_names(where, report["message"])
        in_output = report["file"] == "out"
        text = output if in_output else data
        check_position(where, report, text, starts[in_output], utf8, columns)
        # A rejected character stands at its offset in the input.
        if report["rule"] in ("line-start", "pair-order") and not in_output:
            code_point = first_named(report["message"])
            at = text[report["offset"]:report["offset"] + 4]
            got = at.decode("utf-8", "replace")[:1] if utf8 else chr(at[0]) if at else ""
            if code_point is not None and got != (chr(code_point) if utf8 else chr(tis_byte(code_point))):
                fail(f"{where}: offset {report['offset']} holds {got!r}, the message names U+{code_point:04X}")
    gnu = run(args + ["--format", "gnu", "-r", "in"], work).decode("utf-8", "surrogateescape").split("\n")[:-1]
    github = run(args + ["--format", "github", "-r", "in"], work).decode("utf-8", "surrogateescape").split("\n")[:-1]
    if not (len(gnu) == len(github) == len(reports)):
        fail(f"{name} {args}: {len(reports)} jsonl, {len(gnu)} gnu, {len(github)} github lines")
        return 0
    command = {"error": "error", "warning": "warning", "note": "notice"}
    for report, gnu_line, github_line in zip(reports, gnu, github):
        want_gnu = f"{report['file']}:{report['line']}:{report['column']}: {report['severity']}: {report['message']} [{report['rule']}]"
        if gnu_line != want_gnu:
            fail(f"{name}: gnu {gnu_line!r} is not {want_gnu!r}")
        found = re.fullmatch(r"::(\w+) file=([^,]*),line=(\d+),col=(\d+),title=glyphsort ([^:]*)::(.*)", github_line)
        if not found:
            fail(f"{name}: github {github_line!r}")
            continue
        def unescape(text):
            return text.replace("%0D", "\r").replace("%0A", "\n").replace("%3A", ":").replace("%2C", ",").replace("%25", "%")
        got = (found.group(1), unescape(found.group(2)), int(found.group(3)), int(found.group(4)),
               unescape(found.group(5)), unescape(found.group(6)))
        want = (command[report["severity"]], report["file"], report["line"], report["column"], report["rule"],
                report["message"])
        if got != want:
            fail(f"{name}: github says {got}, jsonl {want}")
    return len(reports)


def check_name_table():
    """Every row of the program's name table against unicodedata."""
    source = open(os.path.join(SOURCE, "src", "thai", "char_names.cpp")).read()
    rows = re.findall(r'/\* U\+([0-9A-F]{4}) \*/ (nullptr|"[^"]*")', source)
    if len(rows) != (0x7E - 0x20 + 1) + (0x0E5B - 0x0E01 + 1):
        fail(f"name table has {len(rows)} rows")
    for hex_digits, name in rows:
        want = unicodedata.name(chr(int(hex_digits, 16)), None)
        got = None if name == "nullptr" else name.strip('"')
        if got != want:
            fail(f"name table: U+{hex_digits} is {got!r}, unicodedata says {want!r}")
    return len(rows)


def utf8_of_tis(data):
    return bytes(data).decode("tis-620", "replace").encode("utf-8")


def main():
    rng = random.Random(12)
    examples = {n: open(os.path.join(EXAMPLES, n), "rb").read() for n in ("sample.tis", "mistyped.tis", "sample.utf8.txt")}
    thai = bytes(range(0xA1, 0xFC))
    dense = bytes(rng.choice(b"\xa1\xb9\xd2\xd3\xd4\xd8\xda\xe0\xe5\xe7\xe8\xe9\xec\xed\xd0\xc4 \na") for _ in range(6000))
    wide = bytes(rng.choice(thai + b" \n\x0d,:") for _ in range(6000))
    foreign = ["\u200b", "\U0001F600", "\u201c", "\u00e9", "\ufeff"]
    mixed = "".join(rng.choice(list("\u0e01\u0e48\u0e49\u0e40\u0e32\u0e34\u0e38 \n") + foreign) for _ in range(3000))
    broken = bytearray(mixed.encode("utf-8"))
    for _ in range(60):
        broken.insert(rng.randrange(len(broken)), rng.choice([0xFF, 0x80, 0xE0, 0xC0, 0xF4]))
    runs = [
        ("sample", examples["sample.tis"], [], False),
        ("mistyped", examples["mistyped.tis"], ["-f", "-w", "out"], False),
        ("sample utf8", examples["sample.utf8.txt"], ["-u"], True),
        ("sample utf8", examples["sample.utf8.txt"], ["-u", "-f", "-w", "out", "--columns", "byte"], True),
        ("dense", dense, [], False),
        ("dense", dense, ["-f", "-w", "out"], False),
        ("dense", dense, ["-f", "-w", "out", "-s", "1"], False),
        ("every Thai byte", wide, [], False),
        ("every Thai byte", wide, ["-f", "-w", "out"], False),
        ("dense as utf8", utf8_of_tis(dense), ["-u"], True),
        ("dense as utf8", utf8_of_tis(dense), ["-u", "--columns", "byte", "-f", "-w", "out"], True),
        ("foreign characters", mixed.encode("utf-8"), ["-u"], True),
        ("foreign characters", mixed.encode("utf-8"), ["-u", "-f", "-w", "out", "--columns", "byte"], True),
        ("ill-formed", bytes(broken), ["-u", "--columns", "byte"], True),
        ("ill-formed", bytes(broken), ["-u", "-f", "-w", "out"], True),
        ("dense, keeping letters", dense, ["-k", "-w", "out"], False),
        # Longer than the decoder's and the reader's blocks, so that
        # sequences and reports fall across their edges.
        ("long ill-formed", bytes(broken) * 30, ["-u", "--columns", "byte"], True),
        ("long ill-formed", bytes(broken) * 30, ["-u", "-f", "-w", "out"], True),
        ("long dense", dense * 40, ["-f", "-w", "out", "-s", "1"], False),
        ("foreign characters, keeping letters", mixed.encode("utf-8"), ["-u", "-k", "-w", "out", "--columns", "byte"], True),
        ("ill-formed, keeping letters", bytes(broken), ["-u", "-k", "-w", "out"], True),
    ]
    total = 0
    with tempfile.TemporaryDirectory() as work:
        for name, data, args, utf8 in runs:
            out = os.path.join(work, "out")
            if os.path.exists(out):
                os.remove(out)
            total += check_run(name, data, args, utf8, work)
    rows = check_name_table()
    print(f"{total} reports in {len(runs)} runs parsed and held against their files; {rows} names checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

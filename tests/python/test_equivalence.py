"""check(), fix() and fix_and_report() give exactly what the command gives
on the same text: the same bytes, the same diagnostics in the same order, in
every mode, at every level, in both encodings; each diagnostic's str() is
the command's --format gnu line and its to_dict() the command's jsonl line,
text in memory named as the command names standard input and output."""

import pickle

import pytest

import glyphsort
from command_runner import (LEVELS, MODES, assert_same_bytes, assert_same_diagnostics, command_has_jsonl,
                            command_has_keep, example_files, generated_inputs, run_command, run_command_jsonl)

HAS_KEEP = command_has_keep()
HAS_JSONL = command_has_jsonl()
JSONL_FIELDS = ("line", "column", "offset", "severity", "rule", "message")


def module_run(text, mode, level, encoding=None):
    if mode == "check":
        return None, glyphsort.check(text, level=level, encoding=encoding)
    result = glyphsort.fix_and_report(text, level=level, keep=mode == "keep", encoding=encoding)
    assert glyphsort.fix(text, level=level, keep=mode == "keep", encoding=encoding) == result.text
    return result


def assert_like_command(text, command_input, mode, level, utf8, encoding=None):
    if mode == "keep" and not HAS_KEEP:
        pytest.skip("the command has no -k yet")
    expected = run_command(command_input, mode, level, utf8, extra=("--format", "gnu"))
    fixed, diagnostics = module_run(text, mode, level, encoding)
    if mode == "check":
        assert expected.output == b""
    else:
        assert type(fixed) is (str if isinstance(text, str) else bytes)
        written = fixed.encode("utf-8") if isinstance(fixed, str) else bytes(fixed)
        assert_same_bytes(expected.output, written)
    assert_same_diagnostics(expected.lines, diagnostics)
    if HAS_JSONL and diagnostics:
        records = run_command_jsonl(command_input, mode, level, utf8)
        assert len(records) == len(diagnostics)
        for record, diagnostic in zip(records, diagnostics):
            for field in JSONL_FIELDS:
                assert getattr(diagnostic, field) == record[field], (field, record, diagnostic)
            assert (diagnostic.class_name, diagnostic.previous_class_name) == \
                (record.get("class"), record.get("previous_class"))
            # Text in memory has no file: the command names standard input
            # and output "-".
            assert diagnostic.file is None and record["file"] == "-"
            assert diagnostic.to_dict() == {**record, "file": None}
            # In fix mode the check pass judges the fixed text.
            assert diagnostic.in_output == (mode != "check" and diagnostic.stage == "check")


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("level", LEVELS)
@pytest.mark.parametrize("path", example_files(), ids=lambda p: p.rsplit("/", 1)[-1])
def test_example_files(path, level, mode):
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".txt"):
        assert_like_command(data.decode("utf-8"), data, mode, level, utf8=True)
        assert_like_command(data, data, mode, level, utf8=True, encoding="utf-8")
    else:
        assert_like_command(data, data, mode, level, utf8=False)


CASES = generated_inputs(seed=15, count=24)


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("level", LEVELS)
def test_generated_tis620_bytes(level, mode):
    for name, tis, _, _ in CASES:
        assert_like_command(tis, tis, mode, level, utf8=False)


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("level", LEVELS)
def test_generated_str_with_foreign_characters(level, mode):
    for name, _, text, _ in CASES:
        assert_like_command(text, text.encode("utf-8"), mode, level, utf8=True)


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("level", LEVELS)
def test_generated_ill_formed_utf8_bytes(level, mode):
    for name, _, _, data in CASES:
        assert_like_command(data, data, mode, level, utf8=True, encoding="utf-8")


def test_bytearray_gives_bytes():
    for name, tis, _, _ in CASES[:6]:
        assert_like_command(bytearray(tis), tis, "fix", 2, utf8=False)
        assert_like_command(bytearray(tis), tis, "check", 1, utf8=False)


def test_encoding_names_as_python_reads_them():
    data = "\u0e40\u0e40\u0e01\u0e48".encode("utf-8")
    expected = glyphsort.fix_and_report(data, encoding="utf-8")
    for name in ("UTF-8", "utf8", "U8", "utf_8"):
        assert glyphsort.fix_and_report(data, encoding=name) == expected
    tis = b"\xe0\xe0\xa1\xe8"
    for name in ("tis-620", "TIS620", "tis_620"):
        assert glyphsort.fix_and_report(tis, encoding=name) == glyphsort.fix_and_report(tis)


def test_defaults_are_the_commands():
    # No -s is level 2; fix without keep is -f; bytes are TIS-620.
    data = b"\xe0\xe0\xa1 \xe8\n\xa1\xd2\xd2\xd2"
    gnu = ("--format", "gnu")
    assert [str(d) for d in glyphsort.check(data)] == run_command(data, "check", 2, extra=gnu).lines
    fixed, diagnostics = glyphsort.fix_and_report(data)
    expected = run_command(data, "fix", 2, extra=gnu)
    assert fixed == expected.output and [str(d) for d in diagnostics] == expected.lines


def test_diagnostic_is_immutable_and_comparable():
    diagnostic = glyphsort.check(b"\xe8")[0]
    assert str(diagnostic) == \
        "-:1:1: error: Line cannot start with Tone Marker (U+0E48 THAI CHARACTER MAI EK) [line-start]"
    assert (diagnostic.stage, diagnostic.line, diagnostic.column) == ("check", 1, 1)
    with pytest.raises(AttributeError):
        diagnostic.line = 5
    with pytest.raises(AttributeError):
        diagnostic.extra = 1
    again = glyphsort.check(b"\xe8")[0]
    assert diagnostic == again and hash(diagnostic) == hash(again)
    assert diagnostic != glyphsort.check(b" \xe8")[0]
    assert "Diagnostic(" in repr(diagnostic)


def test_severities_tell_what_happened():
    # SARA E typed twice is merged into SARA AE: nothing lost, a note. A
    # second tone mark overwrites the first: a letter lost, a warning. A
    # rejected pair and an ill-formed sequence are errors in the text.
    merged = glyphsort.fix_and_report(b"\xe0\xe0\xa1").diagnostics
    assert [(d.stage, d.severity) for d in merged] == [("fix", "note")]
    dropped = glyphsort.fix_and_report(b"\xa1\xe8\xe9").diagnostics
    assert [(d.stage, d.severity) for d in dropped] == [("fix", "warning")]
    assert [(d.stage, d.severity) for d in glyphsort.check(b" \xe8")] == [("check", "error")]
    ill = glyphsort.check(b"\xff", encoding="utf-8")
    assert [(d.stage, d.severity, str(d)) for d in ill] == \
        [("decode", "error", "-:1:1: error: Invalid UTF-8 sequence (byte 0xFF) [invalid-utf8]")]
    assert len({d.rule for d in merged + dropped + ill}) == 3 and all(d.rule for d in merged + dropped + ill)


@pytest.mark.parametrize("data, utf8", [
    (b"\xe8" * 30000, False),                 # a report from the fix stage and the check pass for every byte
    (b" \xd2" * 15000, False),
    (b"\xe0\xe8 " * 10000, False),
    ("\u0e48".encode("utf-8") * 10000, True),
    (b"\xc3\xff" * 15000, True),               # one byte ends two characters, both ill-formed
    (b"\xe0\xb9\x88\xc3\xff\n" * 5000, True),
    ("\u0e01\u200b\u0e48\u0e48\u200b\u0e34".encode("utf-8") * 5000, True),
    (b"\xa1\xe8\xe8\xd4\xd4\xe9" * 5000, False),
], ids=lambda value: None if isinstance(value, bool) else value[:6].hex())
def test_texts_that_report_on_every_character(data, utf8):
    for mode in MODES:
        assert_like_command(data, data, mode, 2, utf8=utf8, encoding="utf-8" if utf8 else None)


def test_columns_as_an_editor_counts_them():
    # A byte order mark is not a column of line 1, but the offset counts
    # its three bytes; a dropped letter's report points at the letter.
    (first,) = [d for d in glyphsort.check("\ufeff\u0e48x\n") if d.rule == "pair-order"]
    assert (first.line, first.column, first.offset) == (1, 1, 3)
    fixed, (dropped,) = glyphsort.fix_and_report("abc \u0e48x\n")
    assert fixed == "abc x\n"
    assert (dropped.rule, dropped.line, dropped.column, dropped.offset) == ("no-consonant", 1, 5, 4)
    assert [str(dropped)] == run_command("abc \u0e48x\n".encode("utf-8"), "fix", 2, utf8=True,
                                         extra=("--format", "gnu")).lines
    assert str(dropped).startswith("-:1:5: warning: incomplete cell - no consonant")
    _, (dropped,) = glyphsort.fix_and_report(b"abc \xe8x\n")
    assert (dropped.column, dropped.offset) == (5, 4)

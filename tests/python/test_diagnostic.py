"""Diagnostic objects: repr() makes the same object again, pickles load
(today's, and those of 1.3), and every field of a pickle or of the
constructor is checked, so that no object holds what cannot be rendered."""

import copy
import io
import os
import pickle
import struct

import pytest

import glyphsort
from command_runner import generated_inputs

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


def every_kind():
    """Diagnostics of every stage, with and without a file, in and out of
    the output."""
    found = []
    for _, tis, text, utf8 in generated_inputs(seed=2323, count=8, max_length=2000):
        found += glyphsort.fix_and_report(tis).diagnostics
        found += glyphsort.check(text)
        found += glyphsort.fix_and_report(utf8, keep=True, encoding="utf-8").diagnostics
    assert {d.stage for d in found} == {"check", "fix", "decode"}
    assert {d.in_output for d in found} == {False, True}
    named = [glyphsort.Diagnostic(**{**fields(d), "file": name})
             for d, name in zip(found[:50], ["a.tis", b"b\xff.tis", "c\udcff.tis"] * 20)]
    return found + named


def fields(d):
    return {"stage": d.stage, "rule": d.rule, "line": d.line, "column": d.column, "offset": d.offset,
            "file": d.file, "in_output": d.in_output, "chars": d.chars, "invalid_bytes": d.invalid_bytes, "word": d.word}


KINDS = every_kind()


def test_repr_and_pickles_make_the_same_object():
    for d in KINDS:
        for again in (eval(repr(d), {"glyphsort": glyphsort}), pickle.loads(pickle.dumps(d)), copy.deepcopy(d),
                      glyphsort.Diagnostic(**fields(d), message=d.message)):
            assert again == d and hash(again) == hash(d)
            assert (str(again), repr(again), again.to_dict()) == (str(d), repr(d), d.to_dict())


def test_equality_and_hash_see_every_field():
    d = KINDS[0]
    changes = {"line": d.line + 1, "column": d.column + 1, "offset": d.offset + 1, "file": "x",
               "in_output": not d.in_output, "chars": d.chars[:-1], "rule": "glyph-ignored" if d.rule != "glyph-ignored"
               else "partial-cell", "stage": "decode" if d.stage != "decode" else "check"}
    for name, value in changes.items():
        other = glyphsort.Diagnostic(**{**fields(d), name: value})
        assert other != d, name
    assert len({hash(glyphsort.Diagnostic(**{**fields(d), n: v})) for n, v in changes.items()}) == len(changes)
    assert d != fields(d) and (d == object()) is False


def test_pickles_of_version_1_3_still_load():
    with open(os.path.join(DATA, "diagnostics-1.3.pickle"), "rb") as f:
        rows = pickle.load(f)
    assert len(rows) == 11
    for data, stage, rule, severity, line, column, offset, message, file in rows:
        d = pickle.loads(data)
        assert (d.stage, d.rule, d.severity, d.line, d.column, d.offset, d.message, d.file) == \
            (stage, rule, severity, line, column, offset, message, file)
        assert pickle.loads(pickle.dumps(d)) == d


# The 1.3 state is the record's bytes: stage, rule, column, line (int32,
# int32, int64, int64), in_output and its padding, file_line, file_column,
# file_byte_column, offset, six (unit, code point) pairs, char_count, four
# bytes and byte_count.
RECORD = struct.Struct("<iiqqi4xqqqq" + "B3xI" * 6 + "i4si4x")
NAMES = ("stage", "rule", "column", "line", "in_output", "file_line", "file_column", "file_byte_column", "offset")


class Captured:
    def __setstate__(self, state):
        self.state = state


class StateReader(pickle.Unpickler):
    """Reads a 1.3 pickle's state instead of making a Diagnostic."""

    def find_class(self, module, name):
        return Captured if (module, name) == ("glyphsort", "Diagnostic") else super().find_class(module, name)


def old_records():
    with open(os.path.join(DATA, "diagnostics-1.3.pickle"), "rb") as f:
        rows = pickle.load(f)
    return [(StateReader(io.BytesIO(row[0])).load().state, row[1:]) for row in rows]


def unpack(record):
    values = RECORD.unpack(record)
    fields = dict(zip(NAMES, values))
    fields["chars"] = [tuple(values[9 + 2 * i:11 + 2 * i]) for i in range(6)]
    fields["char_count"], fields["bytes"], fields["byte_count"] = values[21:24]
    return fields


def pack(fields):
    flat = [fields[k] for k in NAMES]
    for unit, code_point in fields["chars"]:
        flat += [unit, code_point]
    return RECORD.pack(*flat, fields["char_count"], fields["bytes"], fields["byte_count"])


def test_the_record_layout_is_the_one_pickled():
    stages = ["check", "fix", "decode"]
    for (record, file), (stage, rule, severity, line, column, offset, message, name) in old_records():
        assert len(record) == RECORD.size and file == name
        fields = unpack(record)
        assert (stages[fields["stage"]], fields["file_line"], fields["file_column"] + 1, fields["offset"]) == \
            (stage, line, column, offset)
        assert unpack(pack(fields)) == fields  # the padding between fields is not part of a record


def old_state(**changes):
    record, _ = old_records()[4][0]  # a rejected pair from check()
    fields = unpack(record)
    fields.update(changes)
    return pack(fields)


def load_old(record, file=None):
    # What pickle.loads does with a 1.3 pickle: a new object, then its state.
    d = glyphsort.Diagnostic.__new__(glyphsort.Diagnostic)
    d.__setstate__((record, file))
    return d


def test_a_1_3_record_loads_field_by_field():
    d = load_old(old_state())
    assert (d.stage, d.rule, d.line, d.column, d.offset, d.class_name, d.previous_class_name) == \
        ("check", "pair-order", 1, 2, 1, "Tone Marker", "Not Thai letter")


@pytest.mark.parametrize("change", [
    {"char_count": 50000000}, {"char_count": 7}, {"char_count": -1}, {"byte_count": 5}, {"byte_count": -1},
    {"stage": 3}, {"stage": -1}, {"rule": 14}, {"rule": 17}, {"rule": -5}, {"in_output": 2}, {"file_line": 0},
    {"file_column": -1}, {"offset": -1}, {"line": -1}, {"column": -3}, {"file_byte_column": -1},
    {"chars": [(0xE8, 0x110000)] + [(0, 0)] * 5},
], ids=lambda change: "-".join("%s=%s" % item for item in change.items())[:40])
def test_a_forged_1_3_pickle_is_refused(change):
    with pytest.raises(ValueError):
        load_old(old_state(**change))


@pytest.mark.parametrize("state", [
    (b"short", None), (b"\0" * 10000, None), ("text", None), (old_state(), 5), (old_state(),), 7, None,
    {"stage": "check"},
])
def test_a_state_that_is_no_diagnostic_is_refused(state):
    d = glyphsort.Diagnostic.__new__(glyphsort.Diagnostic)
    with pytest.raises((ValueError, TypeError)):
        d.__setstate__(state)


@pytest.mark.parametrize("name, value, error", [
    ("stage", "lint", ValueError), ("rule", "no-such-rule", ValueError), ("rule", 1, ValueError),
    ("line", 0, ValueError), ("column", 0, ValueError), ("offset", -1, ValueError), ("line", 2**70, ValueError),
    ("line", 1.0, TypeError), ("line", True, TypeError), ("file", 5, TypeError), ("in_output", 1, TypeError),
    ("chars", ((1, 2),) * 7, ValueError), ("chars", ((1,),), ValueError), ("chars", ((256, 1),), ValueError),
    ("chars", ((1, 0x110000),), ValueError), ("chars", 5, TypeError), ("invalid_bytes", b"12345", ValueError),
    ("invalid_bytes", "ab", ValueError), ("message", "another message", ValueError),
])
def test_the_constructor_checks_every_field(name, value, error):
    good = {**fields(KINDS[0]), "message": KINDS[0].message}
    glyphsort.Diagnostic(**good)
    with pytest.raises(error):
        glyphsort.Diagnostic(**{**good, name: value})
    # A forged pickle goes through the same checks.
    d = glyphsort.Diagnostic.__new__(glyphsort.Diagnostic)
    state = {**fields(KINDS[0]), name: value}
    if name != "message":
        with pytest.raises(error):
            d.__setstate__(state)

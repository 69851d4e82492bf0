"""Every function and type of glyphsort as a program typed with mypy
--strict uses them (checked by test_typing.py, and run by it too)."""

import io
import os
import pickle
import sys
import tempfile

import glyphsort


def main(folder: str) -> int:
    text: str = glyphsort.fix("\u0e40\u0e40\u0e01\u0e48")
    data: bytes = glyphsort.fix(b"\xe0\xe0\xa1", level=1, keep=True, encoding="tis-620")
    from_array: bytes = glyphsort.fix(bytearray(b"\xe0\xe0\xa1"))
    result: glyphsort.FixResult = glyphsort.fix_and_report(" \u0e48", level=2)
    fixed: str | bytes = result.text
    found: list[glyphsort.Diagnostic] = glyphsort.check(b" \xe8", encoding=None) + result.diagnostics
    for d in found:
        fields: dict[str, str | int | None] = d.to_dict()
        line: str = str(d)
        position: tuple[int, int, int] = (d.line, d.column, d.offset)
        names: tuple[str, str, str, str] = (d.stage, d.rule, d.severity, d.message)
        classes: tuple[str | None, str | None] = (d.class_name, d.previous_class_name)
        where: tuple[str | bytes | None, bool] = (d.file, d.in_output)
        again = glyphsort.Diagnostic(stage=d.stage, rule=d.rule, line=d.line, column=d.column, offset=d.offset,
                                     file=d.file, in_output=d.in_output, chars=d.chars,
                                     invalid_bytes=d.invalid_bytes, word=d.word, message=d.message)
        assert again == d and hash(again) == hash(d) and pickle.loads(pickle.dumps(d)) == d
        assert fields["rule"] == d.rule and line and position and names and classes and where is not None
    src = os.path.join(folder, "in.tis")
    with open(src, "wb") as f:
        f.write(b"\xe0\xe0\xa1\n \xd2\xd2\n")
    seen: list[glyphsort.Diagnostic] = []
    summary: glyphsort.FileSummary = glyphsort.fix_file(src, os.path.join(folder, "out.tis"), level=2, keep=False,
                                                        encoding=None, on_diagnostic=seen.append)
    counts: dict[str, int] = summary.rules
    changed: bool | None = summary.changed
    assert summary.severities["error"] == 1 and changed and counts and summary.diagnostics == len(seen)
    assert summary.bytes_read == 8 and summary.bytes_written > 0
    with open(src, "rb") as source:
        checked = glyphsort.check_file(source, level=1, on_diagnostic=lambda d: print(d.rule))
    assert checked.changed is None
    sink = io.BytesIO()
    glyphsort.fix_file(io.BytesIO(b"\xa1"), sink)
    glyphsort.fix_file(b"" + os.fsencode(src), sink)
    iterator: glyphsort.CheckFileIterator = glyphsort.iter_check_file(src, level=2, encoding="tis-620")
    with iterator:
        first: glyphsort.Diagnostic = next(iterator)
    streamed = [d.line for d in glyphsort.iter_check_file(src)]
    version: str = glyphsort.__version__
    print(text, data, from_array, fixed, first.rule, streamed, version)
    return 0


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as folder:
        sys.exit(main(folder))

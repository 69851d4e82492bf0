"""encoding="auto": the module notices UTF-8 as the command does, for
bytes in memory and for paths; the default stays TIS-620."""

import os
import subprocess

import pytest

import glyphsort
from command_runner import GLYPHSORT

SOURCE = os.environ.get("GLYPHSORT_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))


def example(name):
    with open(os.path.join(SOURCE, "examples", name), "rb") as f:
        return f.read()


def command_reports(path, *flags):
    """The reports of the command's -r form, which takes -u as told."""
    result = subprocess.run([GLYPHSORT, *flags, "-r", path], capture_output=True)
    return result.stderr.decode("utf-8", "surrogateescape").split("\n")[:-1]


@pytest.mark.parametrize("name, utf8", [("sample.utf8.txt", True), ("sample.tis", False),
                                        ("thai_lines.txt", True), ("thai_lines.tis", False)])
def test_auto_is_the_encoding_of_the_text(name, utf8, tmp_path):
    text = example(name)
    told = "utf-8" if utf8 else "tis-620"
    assert glyphsort.check(text, encoding="auto") == glyphsort.check(text, encoding=told)
    assert glyphsort.fix(text, encoding="auto") == glyphsort.fix(text, encoding=told)
    path = os.path.join(SOURCE, "examples", name)
    reports = list(glyphsort.iter_check_file(path, encoding="auto"))
    assert [str(d) for d in reports] == command_reports(path, "--format", "gnu", *(["-u"] if utf8 else []))
    out = tmp_path / "out"
    glyphsort.fix_file(path, str(out), encoding="auto")
    expected = glyphsort.fix(text, encoding=told)
    assert out.read_bytes() == expected


def test_the_default_stays_tis620():
    text = example("sample.utf8.txt")
    assert glyphsort.check(text) == glyphsort.check(text, encoding="tis-620")
    assert glyphsort.check(text) != glyphsort.check(text, encoding="auto")


def test_a_str_takes_auto_and_a_file_object_does_not(tmp_path):
    text = example("sample.utf8.txt").decode("utf-8")
    assert glyphsort.check(text, encoding="auto") == glyphsort.check(text)
    path = os.path.join(SOURCE, "examples", "sample.tis")
    with open(path, "rb") as f, pytest.raises(ValueError):
        glyphsort.check_file(f, encoding="auto")


def test_ascii_first_then_utf8_through_a_fifo(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    body = b"a" * 1000 + example("sample.utf8.txt")
    writer = subprocess.Popen(["sh", "-c", 'cat "$1" > "$2"', "sh", "/dev/stdin", str(fifo)], stdin=subprocess.PIPE)
    writer.stdin.write(body)
    writer.stdin.close()
    reports = []
    summary = glyphsort.check_file(str(fifo), encoding="auto", on_diagnostic=reports.append)
    writer.wait()
    assert summary.bytes_read == len(body)
    assert [d.rule for d in reports] == [d.rule for d in glyphsort.check(body, encoding="utf-8")]
    assert len(reports) == 3

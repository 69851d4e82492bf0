"""fix_file() and check_file() stream: a file of more than 100 MB goes through
with a peak memory far below its size, and comes out as the command writes
it."""

import filecmp
import os
import subprocess
import sys

import pytest

from command_runner import EXAMPLES, GLYPHSORT

SIZE = 100 * 1024 * 1024 + 12345
# What the run may add to the interpreter's peak resident memory: the
# stages' buffers and the diagnostics (a list that grows with their number,
# about four thousand here in check mode), far below the file's size.
GROWTH_LIMIT_KIB = 8 * 1024


def make_text_file(path, utf8):
    """Real Thai text, most of it typed correctly, a few mistakes every
    256 KiB, the size not a multiple of anything the program uses."""
    with open(os.path.join(EXAMPLES, "mistyped.fixed.tis"), "rb") as f:
        clean = f.read()
    with open(os.path.join(EXAMPLES, "mistyped.tis"), "rb") as f:
        mistyped = f.read()
    piece = clean * 4000 + mistyped
    if utf8:
        piece = piece.decode("tis-620").encode("utf-8") + "\u201c\U0001F600\u201d\n".encode("utf-8")
    block = piece * (1024 * 1024 // len(piece) + 1)
    with open(path, "wb") as f:
        written = 0
        while written < SIZE:
            part = block[:SIZE - written]
            f.write(part)
            written += len(part)


PEAK_SCRIPT = """
import resource, sys, glyphsort
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
mode, src, dst, encoding = sys.argv[1:5]
encoding = None if encoding == "-" else encoding
if mode == "fix":
    diagnostics = glyphsort.fix_file(src, dst, encoding=encoding)
elif mode == "fix-objects":
    with open(src, "rb") as source, open(dst, "wb") as destination:
        diagnostics = glyphsort.fix_file(source, destination, encoding=encoding)
else:
    diagnostics = glyphsort.check_file(src, encoding=encoding)
print(before, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, len(diagnostics))
"""


def peak_of_run(mode, src, dst, encoding):
    # Linux carries the peak resident size of a process over its exec, and a
    # forked child starts with its parent's: the interpreter is started by
    # a small shell that forks it, so that its peak is its own.
    result = subprocess.run(["/bin/sh", "-c", '"$0" -c "$1" "$2" "$3" "$4" "$5"; exit $?', sys.executable,
                             PEAK_SCRIPT, mode, src, dst, encoding or "-"], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    before, peak, count = map(int, result.stdout.split())
    return before, peak, count


def command_diagnostic_count(args):
    result = subprocess.run([GLYPHSORT, *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    assert result.returncode == 0
    return result.stderr.count(b"\n")


@pytest.mark.parametrize("utf8", [False, True], ids=["tis620", "utf8"])
def test_a_file_over_100_mb_in_constant_memory(tmp_path, utf8):
    src, dst, expected = str(tmp_path / "big"), str(tmp_path / "fixed"), str(tmp_path / "expected")
    make_text_file(src, utf8)
    assert os.path.getsize(src) >= 100 * 1024 * 1024
    u = ["-u"] if utf8 else []
    encoding = "utf-8" if utf8 else None
    expected_count = command_diagnostic_count(["-f", *u, "-r", src, "-w", expected])

    for mode in ("fix", "check", "fix-objects"):
        before_kib, peak_kib, count = peak_of_run(mode, src, dst, encoding)
        print("%s %s, %d MiB, %d diagnostics: peak resident %d KiB, %d KiB before the run"
              % (mode, encoding or "tis-620", SIZE >> 20, count, peak_kib, before_kib))
        assert peak_kib - before_kib < GROWTH_LIMIT_KIB, (mode, before_kib, peak_kib)
        if mode == "check":
            assert count == command_diagnostic_count([*u, "-r", src])
        else:
            assert count == expected_count
            assert filecmp.cmp(dst, expected, shallow=False)
            os.unlink(dst)

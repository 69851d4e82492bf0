"""fix_file(), check_file() and iter_check_file() stream: a mistyped file of
1 GiB, with millions of diagnostics, goes through with the interpreter's
peak memory flat, and comes out as the command writes it, with the
command's diagnostics counted."""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

import pytest

from command_runner import EXAMPLES, GLYPHSORT

SIZE = 1024 * 1024 * 1024 + 12345
# What a run may add to the interpreter's peak resident memory: the
# stages' buffers, a block, a batch of records.
GROWTH_LIMIT_KIB = 8 * 1024


@pytest.fixture
def folder():
    """A temporary folder, removed whole after the test (the files are
    large: pytest's own keeps the last runs)."""
    path = tempfile.mkdtemp(prefix="glyphsort-streaming-")
    try:
        yield path
    finally:
        shutil.rmtree(path)


def make_text_file(path, utf8):
    """Real Thai text, a mistyped line in every few (tone marks before their
    vowels, SARA E twice), the size not a multiple of anything the program
    uses."""
    with open(os.path.join(EXAMPLES, "mistyped.fixed.tis"), "rb") as f:
        clean = f.read()
    with open(os.path.join(EXAMPLES, "mistyped.tis"), "rb") as f:
        mistyped = f.read()
    piece = clean * 3 + mistyped
    if utf8:
        piece = piece.decode("tis-620").encode("utf-8") + "\u201c\U0001F600\u201d\n".encode("utf-8")
    block = piece * (4 * 1024 * 1024 // len(piece) + 1)
    with open(path, "wb") as f:
        written = 0
        while written < SIZE:
            part = block[:SIZE - written]
            f.write(part)
            written += len(part)


PEAK_SCRIPT = """
import resource, sys, glyphsort
mode, src, dst, encoding = sys.argv[1:5]
encoding = None if encoding == "-" else encoding
count = 0
def counted(diagnostic):
    global count
    count += 1
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
if mode == "fix":
    summary = glyphsort.fix_file(src, dst, encoding=encoding, on_diagnostic=counted)
elif mode == "fix-objects":
    with open(src, "rb") as source, open(dst, "wb") as destination:
        summary = glyphsort.fix_file(source, destination, encoding=encoding, on_diagnostic=counted)
elif mode == "check":
    summary = glyphsort.check_file(src, encoding=encoding, on_diagnostic=counted)
elif mode == "iter":
    for diagnostic in glyphsort.iter_check_file(src, encoding=encoding):
        count += 1
    summary = None
else:
    summary = glyphsort.check_file(src, encoding=encoding)
    count = summary.diagnostics
assert summary is None or summary.diagnostics == count
print(before, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, count)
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


def command_diagnostic_count(args, folder):
    """The lines the command reports, counted from a file (they are many)."""
    report = os.path.join(folder, "report")
    with open(report, "wb") as stderr:
        result = subprocess.run([GLYPHSORT, *args], stdout=subprocess.DEVNULL, stderr=stderr)
    assert result.returncode == 0
    count = 0
    with open(report, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            count += block.count(b"\n")
    os.unlink(report)
    return count


@pytest.mark.parametrize("utf8", [False, True], ids=["tis620", "utf8"])
def test_a_mistyped_file_of_1_gib_in_flat_memory(folder, utf8):
    src, dst, expected = (os.path.join(folder, name) for name in ("big", "fixed", "expected"))
    make_text_file(src, utf8)
    assert os.path.getsize(src) == SIZE
    u = ["-u"] if utf8 else []
    encoding = "utf-8" if utf8 else None
    expected_fix = command_diagnostic_count(["-f", *u, "-r", src, "-w", expected], folder)
    expected_check = command_diagnostic_count([*u, "-r", src], folder)
    assert expected_check > 1000000  # a list of them would be far larger than the limit

    # Every way of running; counting alone (no Diagnostic made) on TIS-620.
    for mode in ("fix", "check", "iter", "count", "fix-objects") if not utf8 else ("fix", "check", "iter", "fix-objects"):
        before_kib, peak_kib, count = peak_of_run(mode, src, dst, encoding)
        print("%s %s, %d MiB, %d diagnostics: peak resident %d KiB, %d KiB before the run"
              % (mode, encoding or "tis-620", SIZE >> 20, count, peak_kib, before_kib))
        assert peak_kib - before_kib < GROWTH_LIMIT_KIB, (mode, before_kib, peak_kib)
        if mode.startswith("fix"):
            assert count == expected_fix
            assert filecmp.cmp(dst, expected, shallow=False)
            os.unlink(dst)
        else:
            assert count == expected_check

"""check_file() and fix_file() on paths: what the command writes for the same
files, the paths in the diagnostics (the command's --format gnu and jsonl
lines), the summaries, and the failures as OSError with the path, never a
half-written destination."""

import errno
import io
import os
import pathlib
import stat
import subprocess
import sys

import pytest

import glyphsort
from command_runner import (GLYPHSORT, assert_same_bytes, command_has_jsonl, example_files, generated_inputs,
                            run_command)

HAS_JSONL = command_has_jsonl()


def command_on_files(src, dst=None, fix=False, level=2, utf8=False, extra=("--format", "gnu"), keep=False):
    flags = ["-k"] if keep else ["-f"] if fix else []
    args = [GLYPHSORT, *flags, "-s", str(level), *(["-u"] if utf8 else []), *extra, "-r", src]
    if dst is not None:
        args += ["-w", dst]
    result = subprocess.run(args, capture_output=True)
    assert result.returncode == 0, result.stderr
    return result.stderr.decode("utf-8", "surrogateescape").split("\n")[:-1]


def command_on_stdin(data, utf8=False):
    """The gnu lines of the command reading standard input and writing
    standard output, which it names "-" as the module names a file object
    without a name."""
    return run_command(data, "fix", 2, utf8, extra=("--format", "gnu")).lines


def collected(call, *args, **kwargs):
    """The summary of a file run and the diagnostics given to on_diagnostic."""
    diagnostics = []
    summary = call(*args, on_diagnostic=diagnostics.append, **kwargs)
    assert summary.diagnostics == len(diagnostics)
    return summary, diagnostics


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


CASES = generated_inputs(seed=150, count=6, max_length=150000)


@pytest.mark.parametrize("keep", [False, True], ids=["fix", "keep"])
@pytest.mark.parametrize("level", [0, 1, 2])
def test_fix_file_writes_what_the_command_writes(tmp_path, level, keep):
    inputs = [(p, read(p), p.endswith(".txt")) for p in example_files()]
    inputs += [(name, tis, False) for name, tis, _, _ in CASES]
    inputs += [(name + "-utf8", data, True) for name, _, _, data in CASES]
    for name, data, utf8 in inputs:
        src = str(tmp_path / "in")
        write(src, data)
        encoding = "utf-8" if utf8 else None
        # The same destination name, so that the check pass's reports match.
        expected_lines = command_on_files(src, str(tmp_path / "out"), True, level, utf8, keep=keep)
        expected = read(tmp_path / "out")
        os.unlink(tmp_path / "out")
        summary, diagnostics = collected(glyphsort.fix_file, src, str(tmp_path / "out"), level=level, keep=keep,
                                         encoding=encoding)
        assert_same_bytes(expected, read(tmp_path / "out"), name)
        assert [str(d) for d in diagnostics] == expected_lines
        assert_summary(summary, diagnostics, data, read(tmp_path / "out"))
        summary, diagnostics = collected(glyphsort.check_file, src, level=level, encoding=encoding)
        assert [str(d) for d in diagnostics] == command_on_files(src, None, False, level, utf8)
        assert_summary(summary, diagnostics, data, None)
        assert list(glyphsort.iter_check_file(src, level=level, encoding=encoding)) == diagnostics


def assert_summary(summary, diagnostics, data, written):
    """The summary counts what the run reported and did."""
    import collections
    assert isinstance(summary, glyphsort.FileSummary)
    assert summary.rules == dict(collections.Counter(d.rule for d in diagnostics))
    assert summary.severities == {s: sum(d.severity == s for d in diagnostics) for s in ("error", "warning", "note")}
    assert summary.diagnostics == len(diagnostics) and summary.bytes_read == len(data)
    if written is None:
        assert (summary.bytes_written, summary.changed) == (0, None)
    else:
        assert (summary.bytes_written, summary.changed) == (len(written), written != data)


def test_diagnostics_name_the_file_their_position_refers_to(tmp_path):
    # The fix stage counts in the input; in fix mode the check pass judges the
    # fixed text, so its reports name the output.
    src, dst = str(tmp_path / "in.tis"), str(tmp_path / "out.tis")
    write(src, b"\xe0\xe0\xa1\n \xd2\xd2\n")
    _, diagnostics = collected(glyphsort.fix_file, src, dst)
    assert [(d.stage, d.file, d.in_output) for d in diagnostics] == \
        [("fix", src, False), ("fix", src, False), ("check", dst, True)]
    assert all(d.file == src and not d.in_output for d in glyphsort.iter_check_file(src))
    if HAS_JSONL:
        lines = command_on_files(src, dst, True, extra=("--format", "jsonl"))
        import json
        assert [json.loads(line) for line in lines] == [d.to_dict() for d in diagnostics]


# Names as the command writes them in jsonl: well-formed UTF-8 as its
# characters, every other byte as the character of the same value; str()
# gives the name back as given (a str as os.fsdecode reads its bytes).
@pytest.mark.parametrize("name", ["plain.tis", "\u0e01 space.tis", b"latin1-\xe9.tis", "escaped-\udce9.tis",
                                  'quote"back\\slash.tis'], ids=["ascii", "thai", "bytes", "surrogate", "quote"])
def test_to_dict_is_the_jsonl_line_for_any_file_name(tmp_path, name):
    if not HAS_JSONL:
        pytest.skip("the command has no --format jsonl")
    import json
    folder = os.fsencode(tmp_path)
    src = os.path.join(folder, os.fsencode(name))
    dst = os.path.join(folder, b"out-" + os.fsencode(name))
    write(src, b"\xe0\xe0\xa1\n \xd2\xd2\n")
    given_src = src if isinstance(name, bytes) else os.fsdecode(src)
    given_dst = dst if isinstance(name, bytes) else os.fsdecode(dst)
    _, diagnostics = collected(glyphsort.fix_file, given_src, given_dst)
    result = subprocess.run([os.fsencode(GLYPHSORT), b"-f", b"--format", b"jsonl", b"-r", src, b"-w", dst],
                            capture_output=True)
    assert [json.loads(line) for line in result.stderr.splitlines()] == [d.to_dict() for d in diagnostics]
    result = subprocess.run([os.fsencode(GLYPHSORT), b"-f", b"--format", b"gnu", b"-r", src, b"-w", dst],
                            capture_output=True)
    assert [os.fsdecode(line) for line in result.stderr.splitlines()] == [str(d) for d in diagnostics]
    assert {d.file for d in diagnostics} == {given_src, given_dst}


def test_paths_of_every_kind(tmp_path):
    src = tmp_path / "in.tis"
    write(src, b" \xe8")
    as_str = list(glyphsort.iter_check_file(str(src)))
    assert list(glyphsort.iter_check_file(src)) == as_str
    assert as_str[0].file == str(src)
    assert next(glyphsort.iter_check_file(os.fsencode(src))).file == os.fsencode(src)
    glyphsort.fix_file(src, pathlib.Path(tmp_path / "out"))
    assert read(tmp_path / "out") == b" "


def test_a_missing_source_creates_no_destination(tmp_path):
    dst = tmp_path / "out"
    write(dst, b"keep me")
    with pytest.raises(FileNotFoundError) as caught:
        glyphsort.fix_file(str(tmp_path / "missing"), str(dst))
    assert caught.value.filename == str(tmp_path / "missing")
    assert read(dst) == b"keep me"
    with pytest.raises(FileNotFoundError):
        glyphsort.check_file(tmp_path / "missing")
    assert sorted(os.listdir(tmp_path)) == ["out"]


def test_a_directory_as_source_is_refused(tmp_path):
    dst = tmp_path / "out"
    write(dst, b"keep me")
    with pytest.raises(IsADirectoryError) as caught:
        glyphsort.fix_file(str(tmp_path), str(dst))
    assert caught.value.filename == str(tmp_path)
    assert read(dst) == b"keep me"


def test_a_destination_that_cannot_be_created(tmp_path):
    src = tmp_path / "in"
    write(src, b"\xa1")
    with pytest.raises(FileNotFoundError) as caught:
        glyphsort.fix_file(src, str(tmp_path / "no" / "out"))
    assert caught.value.filename == str(tmp_path / "no" / "out")
    with pytest.raises(IsADirectoryError):
        glyphsort.fix_file(src, tmp_path)


@pytest.mark.parametrize("how", ["same path", "hard link", "symbolic link", "other spelling"])
def test_the_source_as_destination_is_refused(tmp_path, how):
    src = tmp_path / "in"
    write(src, b"\xe0\xe0\xa1")
    dst = {"same path": src, "hard link": tmp_path / "hard", "symbolic link": tmp_path / "soft",
           "other spelling": tmp_path / "." / "in"}[how]
    if how == "hard link":
        os.link(src, dst)
    if how == "symbolic link":
        os.symlink("in", dst)
    with pytest.raises(OSError) as caught:
        glyphsort.fix_file(str(src), str(dst))
    assert caught.value.errno == errno.EINVAL
    assert caught.value.strerror == "Input file is also the output file"
    assert (caught.value.filename, caught.value.filename2) == (str(src), str(dst))
    assert read(src) == b"\xe0\xe0\xa1"


def test_an_existing_destination_is_replaced_whole_and_keeps_its_mode(tmp_path):
    src, dst = tmp_path / "in", tmp_path / "out"
    write(src, b"\xe0\xe0\xa1\n")
    write(dst, b"old text that is longer than the new one")
    os.chmod(dst, 0o640)
    glyphsort.fix_file(src, dst)
    assert read(dst) == b"\xe1\xa1\n"
    assert stat.S_IMODE(os.stat(dst).st_mode) == 0o640
    assert sorted(os.listdir(tmp_path)) == ["in", "out"]


def test_a_new_destination_gets_the_mode_open_gives(tmp_path):
    src = tmp_path / "in"
    write(src, b"\xa1")
    old = os.umask(0o027)
    try:
        glyphsort.fix_file(src, tmp_path / "out")
    finally:
        os.umask(old)
    assert stat.S_IMODE(os.stat(tmp_path / "out").st_mode) == 0o640


def test_a_symbolic_link_as_destination_stays_a_link(tmp_path):
    src, target, link = tmp_path / "in", tmp_path / "target", tmp_path / "link"
    write(src, b"\xe0\xe0\xa1")
    write(target, b"old")
    os.symlink("target", link)
    glyphsort.fix_file(src, link)
    assert os.path.islink(link) and read(target) == b"\xe1\xa1"


def test_a_device_is_written_directly():
    src = os.path.join(os.path.dirname(example_files()[0]), "mistyped.tis")
    assert [str(d) for d in collected(glyphsort.fix_file, src, "/dev/null")[1]] == \
        command_on_files(src, "/dev/null", True)


def test_a_write_failure_leaves_the_destination_as_it_was(tmp_path):
    # A file size limit (with SIGXFSZ ignored) makes the write fail half way
    # with EFBIG, as a full disk would with ENOSPC.
    src, dst = tmp_path / "in", tmp_path / "out"
    write(src, b"\xa1\xd2 " * 400000)
    write(dst, b"old")
    script = (
        "import resource, signal, sys, glyphsort\n"
        "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
        "resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))\n"
        "try:\n"
        "    glyphsort.fix_file(sys.argv[1], sys.argv[2])\n"
        "except OSError as e:\n"
        "    print(e.errno, e.filename)\n")
    result = subprocess.run([sys.executable, "-c", script, str(src), str(dst)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split()[1] == str(dst)
    assert int(result.stdout.split()[0]) != 0
    assert read(dst) == b"old"
    assert sorted(os.listdir(tmp_path)) == ["in", "out"]


def test_bad_paths(tmp_path):
    with pytest.raises(TypeError) as caught:
        glyphsort.check_file(5)
    assert "src must be a path" in str(caught.value)
    with pytest.raises(TypeError) as caught:
        glyphsort.fix_file(tmp_path / "x", 5)
    assert "dst must be a path" in str(caught.value)
    with pytest.raises(ValueError):
        glyphsort.check_file("a\0b")
    with pytest.raises(ValueError):
        glyphsort.check_file(tmp_path / "x", level=7)
    with pytest.raises(TypeError) as caught:
        glyphsort.fix_file(tmp_path / "x", tmp_path / "y", on_diagnostic=5)
    assert "on_diagnostic must be a callable or None, not int" in str(caught.value)
    with pytest.raises(TypeError):
        glyphsort.iter_check_file(tmp_path / "x", 2)
    assert os.listdir(tmp_path) == []


# Binary file objects: open files, raw files, BytesIO, and objects with only
# read() or write() that take or give a few bytes at a time.
class Trickle(io.RawIOBase):
    """A raw file that reads and writes at most a few bytes per call."""

    def __init__(self, data=b"", step=7):
        self.data, self.step, self.position, self.written = data, step, 0, bytearray()

    def readable(self):
        return True

    def writable(self):
        return True

    def readinto(self, buffer):
        piece = self.data[self.position:self.position + min(self.step, len(buffer))]
        buffer[:len(piece)] = piece
        self.position += len(piece)
        return len(piece)

    def write(self, data):
        taken = bytes(data[:self.step])
        self.written += taken
        return len(taken)


class ReadOnly:
    def __init__(self, data):
        self.stream = io.BytesIO(data)

    def read(self, size):
        return self.stream.read(min(size, 1000))


def test_file_objects_write_what_the_command_writes(tmp_path):
    for name, tis, _, utf8 in CASES[:4]:
        src = str(tmp_path / "in")
        for data, encoding, u in ((tis, None, False), (utf8, "utf-8", True)):
            write(src, data)
            expected_lines = command_on_files(src, str(tmp_path / "out"), True, 2, u)
            expected = read(tmp_path / "out")
            with open(src, "rb") as source, open(tmp_path / "out", "wb") as sink:
                _, diagnostics = collected(glyphsort.fix_file, source, sink, encoding=encoding)
            assert_same_bytes(expected, read(tmp_path / "out"), name)
            assert [str(d) for d in diagnostics] == expected_lines
            with open(src, "rb", buffering=0) as source:
                assert [str(d) for d in collected(glyphsort.check_file, source, encoding=encoding)[1]] == \
                    command_on_files(src, None, False, 2, u)
            unnamed_lines = command_on_stdin(data, u)
            sink = io.BytesIO()
            assert [str(d) for d in collected(glyphsort.fix_file, io.BytesIO(data), sink, encoding=encoding)[1]] == \
                unnamed_lines
            assert_same_bytes(expected, sink.getvalue(), name)
            sink = Trickle()
            assert [str(d) for d in collected(glyphsort.fix_file, Trickle(data), sink, encoding=encoding)[1]] == \
                unnamed_lines
            assert_same_bytes(expected, bytes(sink.written), name)
            sink = Trickle(step=100000)
            glyphsort.fix_file(ReadOnly(data), sink, encoding=encoding)
            assert_same_bytes(expected, bytes(sink.written), name)


def test_file_objects_name_the_files(tmp_path):
    src, dst = str(tmp_path / "in.tis"), str(tmp_path / "out.tis")
    write(src, b"\xe0\xe0\xa1\n \xd2\xd2\n")
    with open(src, "rb") as source, open(dst, "wb") as sink:
        _, diagnostics = collected(glyphsort.fix_file, source, sink)
    assert [(d.file, d.in_output) for d in diagnostics] == [(src, False), (src, False), (dst, True)]
    _, diagnostics = collected(glyphsort.fix_file, io.BytesIO(read(src)), io.BytesIO())
    assert [(d.file, d.in_output) for d in diagnostics] == [(None, False), (None, False), (None, True)]
    # A named source and an unnamed destination: the check pass's positions
    # are in the output, which has no name; none of them names the source.
    with open(src, "rb") as source:
        _, diagnostics = collected(glyphsort.fix_file, source, io.BytesIO(), keep=True)
    _, from_path = collected(glyphsort.fix_file, src, io.BytesIO(), keep=True)
    assert [(d.file, d.in_output) for d in diagnostics] == [(d.file, d.in_output) for d in from_path]
    assert {(d.file, d.in_output) for d in diagnostics} == {(src, False), (None, True)}
    assert all(d.file is None for d in diagnostics if d.stage == "check")


def test_text_files_are_refused_before_anything_is_written(tmp_path):
    src = tmp_path / "in"
    write(src, b"\xa1")
    with open(src, "r") as text:
        with pytest.raises(TypeError) as caught:
            glyphsort.fix_file(text, tmp_path / "out")
        assert "binary file" in str(caught.value)
    with open(tmp_path / "text-out", "w") as text:
        with pytest.raises(TypeError):
            glyphsort.fix_file(src, text)
    assert sorted(os.listdir(tmp_path)) == ["in", "text-out"] and read(tmp_path / "text-out") == b""
    with pytest.raises(TypeError):
        glyphsort.fix_file(src, object())


def test_exceptions_of_the_file_objects_come_through(tmp_path):
    class Broken(io.RawIOBase):
        def readable(self):
            return True

        def readinto(self, buffer):
            raise ConnectionResetError("the source went away")

    with pytest.raises(ConnectionResetError):
        glyphsort.fix_file(Broken(), tmp_path / "out")
    assert os.listdir(tmp_path) == []  # no destination, no temporary file

    class Full(io.RawIOBase):
        def writable(self):
            return True

        def write(self, data):
            raise OSError(errno.ENOSPC, "No space left on device")

    with pytest.raises(OSError) as caught:
        glyphsort.fix_file(io.BytesIO(b"\xa1" * 100000), Full())
    assert caught.value.errno == errno.ENOSPC

    class Wrong:
        def read(self, size):
            return "text"

    with pytest.raises(TypeError) as caught:
        glyphsort.check_file(Wrong())
    assert "must give bytes" in str(caught.value)


def test_the_same_file_through_file_objects_is_refused(tmp_path):
    src = tmp_path / "in"
    write(src, b"\xe0\xe0\xa1")
    with open(src, "rb") as source, open(src, "ab") as sink:
        with pytest.raises(OSError) as caught:
            glyphsort.fix_file(source, sink)
    assert caught.value.strerror == "Input file is also the output file"
    assert read(src) == b"\xe0\xe0\xa1"
    with open(src, "rb") as source:
        with pytest.raises(OSError):
            glyphsort.fix_file(source, src)
    assert read(src) == b"\xe0\xe0\xa1"


def test_a_read_failure_names_the_source_and_leaves_the_destination(tmp_path):
    # Reading one's own memory at address 0 fails with EIO at the first read.
    dst = tmp_path / "out"
    write(dst, b"old")
    with pytest.raises(OSError) as caught:
        glyphsort.fix_file("/proc/self/mem", dst)
    assert (caught.value.errno, caught.value.filename) == (errno.EIO, "/proc/self/mem")
    assert read(dst) == b"old" and sorted(os.listdir(tmp_path)) == ["out"]
    with pytest.raises(OSError) as caught:
        glyphsort.check_file("/proc/self/mem")
    assert caught.value.errno == errno.EIO


def test_an_interrupted_run_leaves_the_destination_as_it_was(tmp_path):
    # The source is a FIFO that never ends (the script holds its writing
    # end): the run waits for input until SIGALRM's handler raises.
    fifo, dst = str(tmp_path / "fifo"), tmp_path / "out"
    write(dst, b"old")
    script = (
        "import os, signal, sys, glyphsort\n"
        "fifo, dst = sys.argv[1:]\n"
        "os.mkfifo(fifo)\n"
        "writer = os.open(fifo, os.O_RDWR)\n"
        "os.write(writer, b'\\xe0\\xe0\\xa1\\n' * 10000)\n"
        "def stop(*args):\n"
        "    raise KeyboardInterrupt\n"
        "signal.signal(signal.SIGALRM, stop)\n"
        "signal.setitimer(signal.ITIMER_REAL, 0.3)\n"
        "try:\n"
        "    glyphsort.fix_file(fifo, dst)\n"
        "    print('finished')\n"
        "except KeyboardInterrupt:\n"
        "    print('interrupted')\n")
    result = subprocess.run([sys.executable, "-c", script, fifo, str(dst)], capture_output=True, text=True, timeout=20)
    assert result.stdout == "interrupted\n", result.stderr
    assert read(dst) == b"old"
    assert sorted(os.listdir(tmp_path)) == ["fifo", "out"]


def open_descriptors():
    return sorted(os.listdir("/proc/self/fd"))


class BadCount(io.RawIOBase):
    """A file whose readinto() or write() gives `value` instead of a count."""

    def __init__(self, value):
        self.value = value

    def readable(self):
        return True

    def writable(self):
        return True

    def readinto(self, buffer):
        buffer[:1] = b"\xa1"
        return self.value

    def write(self, data):
        return self.value


class BadRead:
    def __init__(self, value):
        self.value = value

    def read(self, size):
        return self.value


BAD_COUNTS = [("text", "abc", TypeError), ("float", 1.5, TypeError), ("bool", True, TypeError),
              ("negative", -1, ValueError), ("huge", 2**70, ValueError), ("past the buffer", 1 << 40, ValueError),
              ("list", [1], TypeError)]


@pytest.mark.parametrize("name, value, error", BAD_COUNTS, ids=[case[0] for case in BAD_COUNTS])
def test_bad_counts_release_everything(tmp_path, name, value, error):
    # A source or destination file object that gives a bad count ends the
    # run with TypeError or ValueError; whatever the run had opened is
    # released: the descriptors as before, no temporary file, a path
    # destination as it was.
    src, dst = tmp_path / "in", tmp_path / "out"
    write(src, b"\xa1\xd2 " * 50000)
    write(dst, b"old")
    before = open_descriptors()
    for _ in range(20):
        with pytest.raises(error):
            glyphsort.fix_file(BadCount(value), dst)
        with pytest.raises(error):
            glyphsort.check_file(BadCount(value))
        with pytest.raises(error):
            list(glyphsort.iter_check_file(BadCount(value)))
        with pytest.raises(error):
            glyphsort.fix_file(src, BadCount(value))
        with pytest.raises((TypeError, ValueError)):
            glyphsort.fix_file(BadRead(value), dst)
    assert open_descriptors() == before
    assert sorted(os.listdir(tmp_path)) == ["in", "out"] and read(dst) == b"old"


@pytest.mark.parametrize("value", [None, "text", 5, bytearray(b"\xa1")], ids=["none", "str", "int", "bytearray"])
def test_a_read_that_gives_no_bytes_releases_everything(tmp_path, value):
    dst = tmp_path / "out"
    write(dst, b"old")
    before = open_descriptors()
    for _ in range(20):
        with pytest.raises((TypeError, ValueError)):
            glyphsort.fix_file(BadRead(value), dst)
    assert open_descriptors() == before
    assert sorted(os.listdir(tmp_path)) == ["out"] and read(dst) == b"old"


def test_on_diagnostic_sees_the_reports_in_order_as_they_come(tmp_path):
    src = tmp_path / "in"
    data = b"\xe0\xe0\xa1 \xe8\n" * 40000  # reports in many blocks and batches
    write(src, data)
    seen = []
    summary = glyphsort.check_file(src, on_diagnostic=seen.append)
    assert seen == list(glyphsort.iter_check_file(src)) and summary.diagnostics == len(seen) == 80000
    assert [str(d) for d in seen] == command_on_files(str(src))
    fixed = []
    summary = glyphsort.fix_file(src, tmp_path / "out", on_diagnostic=fixed.append)
    assert [str(d) for d in fixed] == command_on_files(str(src), str(tmp_path / "out"), True)
    assert summary.changed and summary.bytes_written == os.path.getsize(tmp_path / "out")


class Stop(Exception):
    pass


def test_an_exception_in_on_diagnostic_stops_the_run(tmp_path):
    src, dst = tmp_path / "in", tmp_path / "out"
    write(src, b"\xe0\xe0\xa1 \xe8\n" * 40000)
    write(dst, b"old")
    before = open_descriptors()
    calls = []

    def stop_at_the_third(d):
        calls.append(d)
        if len(calls) == 3:
            raise Stop(d.rule)

    with pytest.raises(Stop):
        glyphsort.fix_file(src, dst, on_diagnostic=stop_at_the_third)
    assert len(calls) == 3
    assert read(dst) == b"old" and sorted(os.listdir(tmp_path)) == ["in", "out"]
    calls.clear()
    with pytest.raises(Stop):
        glyphsort.check_file(src, on_diagnostic=stop_at_the_third)
    assert len(calls) == 3 and open_descriptors() == before


def test_an_abandoned_iterator_releases_its_file(tmp_path):
    src = tmp_path / "in"
    write(src, b" \xe8" * 200000)
    before = open_descriptors()
    iterator = glyphsort.iter_check_file(src)
    assert next(iterator).rule == "pair-order"
    assert len(open_descriptors()) == len(before) + 1
    del iterator
    assert open_descriptors() == before
    with glyphsort.iter_check_file(src) as iterator:
        next(iterator)
    assert open_descriptors() == before
    with pytest.raises(StopIteration):
        next(iterator)
    iterator = glyphsort.iter_check_file(src)
    count = sum(1 for _ in iterator)
    assert count == 200000 and open_descriptors() == before

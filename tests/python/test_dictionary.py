"""dictionary=: the module gives what glyphsort --dictionary=FILE gives on
the same text, in every mode and both encodings, with a path or with one
Dictionary shared by threads; bad arguments are refused before anything runs."""

import os
import random
import threading

import pytest

import glyphsort
from command_runner import (MODES, SOURCE, assert_same_bytes, assert_same_diagnostics, run_command, tis_to_str)

WORDS = os.path.join(SOURCE, "tests", "unit", "dictionary_words.txt")


def generated_text(seed):
    """Words of the test list, some typed with the tone before its
    consonant, between spaces, Latin letters and line feeds (TIS-620)."""
    pieces = [b"\xa1\xd1\xba", b"\xb9\xe9\xcd\xa7", b"\xe9\xb9\xcd\xa7", b"\xa1\xe8\xcd\xb9", b"\xb7\xd3",
              b"\xb9\xe9\xd3", b"\xe9\xb9\xd3", b"\xb7\xd5\xe8\xe8\xb9\xd5", b" ", b"ab", b"\n", b"\xe8"]
    rng = random.Random(seed)
    return b"".join(rng.choice(pieces) for _ in range(2000))


def module_run(text, mode, dictionary, encoding=None):
    if mode == "check":
        return None, glyphsort.check(text, encoding=encoding, dictionary=dictionary)
    return glyphsort.fix_and_report(text, keep=mode == "keep", encoding=encoding, dictionary=dictionary)


@pytest.mark.parametrize("mode", MODES)
def test_like_the_command(mode):
    shared = glyphsort.Dictionary(WORDS)
    for seed in range(3):
        data = generated_text(seed)
        expected = run_command(data, mode, 2, False, extra=("--dictionary=" + WORDS, "--format", "gnu"))
        assert any("(dictionary)" in line for line in expected.lines)
        for dictionary in (WORDS, shared):
            fixed, diagnostics = module_run(data, mode, dictionary)
            if mode != "check":
                assert_same_bytes(expected.output, fixed)
            assert_same_diagnostics(expected.lines, diagnostics)
        # The same text as str: -u.
        text = tis_to_str(data)
        expected_utf8 = run_command(text.encode(), mode, 2, True, extra=("--dictionary=" + WORDS, "--format", "gnu"))
        fixed, diagnostics = module_run(text, mode, shared)
        if mode != "check":
            assert fixed == expected_utf8.output.decode()
        assert_same_diagnostics(expected_utf8.lines, diagnostics)


def test_files_like_the_command(tmp_path):
    data = generated_text(7)
    source = tmp_path / "in.tis"
    source.write_bytes(data)
    expected = run_command(data, "keep", 2, False, extra=("--dictionary=" + WORDS,))
    diagnostics = []
    glyphsort.fix_file(str(source), str(tmp_path / "out.tis"), keep=True, dictionary=glyphsort.Dictionary(WORDS),
                       on_diagnostic=diagnostics.append)
    assert_same_bytes(expected.output, (tmp_path / "out.tis").read_bytes())
    assert [d.rule for d in diagnostics] == \
        [d.rule for d in glyphsort.fix_and_report(data, keep=True, dictionary=WORDS).diagnostics]
    checked = list(glyphsort.iter_check_file(str(source), dictionary=WORDS))
    assert any(d.rule == "dictionary-suggests" for d in checked)


def test_one_dictionary_in_threads():
    shared = glyphsort.Dictionary(WORDS)
    data = generated_text(11) * 20  # past the size at which the stages run without the GIL
    want = glyphsort.fix_and_report(data, keep=True, dictionary=shared)
    results = [None] * 8

    def work(k):
        results[k] = glyphsort.fix_and_report(data, keep=True, dictionary=shared)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(r == want for r in results)


def test_lists_add_up_and_bad_arguments(tmp_path):
    a = tmp_path / "a.txt"
    b = tmp_path / "b.txt"
    a.write_text("\u0e19\u0e49\u0e2d\u0e07\n", encoding="utf-8")
    b.write_text("\u0e19\u0e49\u0e33\n", encoding="utf-8")
    assert glyphsort.Dictionary(a, b).words == 2
    assert glyphsort.Dictionary(str(a)).words == 1
    with pytest.raises(FileNotFoundError) as missing:
        glyphsort.Dictionary(tmp_path / "missing.txt")
    assert missing.value.filename == str(tmp_path / "missing.txt")
    with pytest.raises(TypeError):
        glyphsort.fix(b"\xa1", dictionary=3)
    with pytest.raises(FileNotFoundError):
        glyphsort.check(b"\xa1", dictionary=str(tmp_path / "missing.txt"))

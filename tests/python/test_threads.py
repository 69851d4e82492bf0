"""Calls in many threads at once (the stages run without the GIL) give
exactly what the same calls give one after another."""

import os
from concurrent.futures import ThreadPoolExecutor

import glyphsort
from command_runner import generated_inputs

CASES = generated_inputs(seed=1500, count=32, max_length=8000)


def every_call(case):
    name, tis, text, utf8 = case
    return (
        glyphsort.check(tis, level=2),
        glyphsort.check(tis, level=1),
        glyphsort.fix_and_report(tis, level=2),
        glyphsort.fix_and_report(tis, level=0),
        glyphsort.fix_and_report(text, level=2),
        glyphsort.check(utf8, level=2, encoding="utf-8"),
        glyphsort.fix_and_report(utf8, level=1, encoding="utf-8"),
        glyphsort.fix_and_report(bytearray(tis), level=2),
        glyphsort.fix_and_report(tis, level=2, keep=True),
        glyphsort.fix_and_report(text, level=1, keep=True),
        glyphsort.fix(text, level=2),
    )


def test_threads_give_what_one_thread_gives():
    alone = [every_call(case) for case in CASES]
    with ThreadPoolExecutor(max_workers=8) as pool:
        for _ in range(2):
            together = list(pool.map(every_call, CASES))
            assert together == alone


def test_files_in_threads(tmp_path):
    sources = []
    for i, (name, tis, _, _) in enumerate(CASES):
        path = tmp_path / ("in%d" % i)
        path.write_bytes(tis * 20)
        sources.append(path)

    def fix_one(i):
        diagnostics = []
        glyphsort.fix_file(sources[i], tmp_path / ("out%d" % i), on_diagnostic=diagnostics.append)
        return diagnostics, (tmp_path / ("out%d" % i)).read_bytes()

    with ThreadPoolExecutor(max_workers=8) as pool:
        together = list(pool.map(fix_one, range(len(sources))))
    for i, (diagnostics, fixed) in enumerate(together):
        expected_fixed, expected = glyphsort.fix_and_report(sources[i].read_bytes())
        assert fixed == expected_fixed
        # The same reports; only the file names differ from a call on memory.
        assert [d.to_dict() | {"file": None} for d in diagnostics] == [d.to_dict() for d in expected]
        assert all(d.file in (str(sources[i]), str(tmp_path / ("out%d" % i))) for d in diagnostics)
    assert len(os.listdir(tmp_path)) == 2 * len(sources)

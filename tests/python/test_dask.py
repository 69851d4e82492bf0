"""The Dask example on a real distributed.LocalCluster with two worker
processes: every fixed file is byte for byte what the command writes for it,
and the table counts the command's diagnostics by rule."""

import collections
import io
import json
import os
import subprocess
import sys

import pytest

from command_runner import EXAMPLES, GLYPHSORT, command_has_jsonl, generated_inputs

distributed = pytest.importorskip("distributed")

# The tasks are the example's own function: the workers import it from there.
sys.path.insert(0, EXAMPLES)
os.environ["PYTHONPATH"] = os.pathsep.join([EXAMPLES, os.environ.get("PYTHONPATH", "")])
import dask_fix_folder  # noqa: E402


def make_folder(root):
    with open(os.path.join(EXAMPLES, "mistyped.tis"), "rb") as f:
        mistyped = f.read()
    with open(os.path.join(EXAMPLES, "sample.tis"), "rb") as f:
        sample = f.read()
    files = {"mistyped.tis": mistyped, "sample.tis": sample, "empty.tis": b"",
             "deeper/long.tis": (mistyped + sample) * 3000}
    for name, tis, _, _ in generated_inputs(seed=1515, count=12, max_length=40000):
        files["generated/%s.tis" % name] = tis
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return sorted(files)


HAS_JSONL = command_has_jsonl()


def same_counts(counts, expected):
    """The table against the command's rules; a command without --format
    jsonl names no rule, and then only the totals can be held together."""
    if HAS_JSONL:
        return counts == expected
    return sum(counts.values()) == sum(expected.values())


def command_fix(src, level):
    """What the command writes for one file, and its diagnostics' rules."""
    jsonl = HAS_JSONL
    args = [GLYPHSORT, "-f", "-s", str(level), *(["--format", "jsonl"] if jsonl else []), "-r", src]
    result = subprocess.run(args, capture_output=True)
    assert result.returncode == 0
    lines = result.stderr.decode("utf-8", "surrogateescape").split("\n")[:-1]
    return result.stdout, [json.loads(line)["rule"] if jsonl else "" for line in lines]


def test_a_folder_fixed_on_a_local_cluster_of_two_processes(tmp_path):
    src, dst = str(tmp_path / "corpus"), str(tmp_path / "fixed")
    names = make_folder(src)
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None)
    client = distributed.Client(cluster)
    try:
        worker_pids = set(client.run(os.getpid).values())
        assert len(worker_pids) == 2 and os.getpid() not in worker_pids
        counts = dask_fix_folder.fix_folder(client, src, dst, level=2)
    finally:
        client.close()
        cluster.close()

    expected_counts = collections.Counter()
    for name in names:
        expected, rules = command_fix(os.path.join(src, name), 2)
        with open(os.path.join(dst, name), "rb") as f:
            assert f.read() == expected, name
        expected_counts.update(rules)
    assert same_counts(counts, expected_counts)
    assert sum(counts.values()) > 1000

    table = io.StringIO()
    dask_fix_folder.write_table(counts, table)
    rows = table.getvalue().splitlines()
    assert rows[0] == "rule\tcount"
    assert same_counts(collections.Counter({row.split("\t")[0]: int(row.split("\t")[1]) for row in rows[1:]}),
                       expected_counts)


def test_the_example_as_a_command(tmp_path):
    src, dst, table = str(tmp_path / "corpus"), str(tmp_path / "fixed"), str(tmp_path / "table.tsv")
    make_folder(src)
    for name in os.listdir(src):
        if name.startswith("generated") or name == "deeper":
            subprocess.run(["rm", "-r", os.path.join(src, name)], check=True)
    result = subprocess.run([sys.executable, os.path.join(EXAMPLES, "dask_fix_folder.py"), src, dst, "--workers", "2",
                             "--level", "1", "--table", table], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    expected_counts = collections.Counter()
    for name in os.listdir(src):
        expected, rules = command_fix(os.path.join(src, name), 1)
        with open(os.path.join(dst, name), "rb") as f:
            assert f.read() == expected, name
        expected_counts.update(rules)
    with open(table) as f:
        rows = f.read().splitlines()
    assert rows[0] == "rule\tcount"
    assert same_counts(collections.Counter({row.split("\t")[0]: int(row.split("\t")[1]) for row in rows[1:]}),
                       expected_counts)


def test_one_huge_file_cut_at_line_feeds():
    # How the README goes further for one huge file: cut at line feeds, fix
    # the pieces apart, join the outputs in order. After a line feed every
    # stage stands as at the start of a file, so the joined output is the
    # whole file's, and each stage reports the same things in the same
    # order, a piece's lines counting from its first line.
    import glyphsort

    for name, tis, _, utf8 in generated_inputs(seed=1516, count=6, max_length=60000):
        for data, encoding in ((tis, None), (utf8, "utf-8")):
            whole, whole_reports = glyphsort.fix_and_report(data, encoding=encoding)
            lines = data.split(b"\n")
            pieces = [b"\n".join(lines[i:i + 37]) + b"\n" for i in range(0, len(lines), 37)]
            pieces[-1] = pieces[-1][:-1]  # the file's own end, with or without a line feed
            joined, reports, lines_before = b"", [], 0
            for piece in pieces:
                fixed, piece_reports = glyphsort.fix_and_report(piece, encoding=encoding)
                joined += fixed
                reports += [(d.stage, d.rule, d.line + lines_before, d.column) for d in piece_reports]
                lines_before += piece.count(b"\n")
            assert joined == whole, name
            for stage in ("decode", "fix", "check"):
                assert [r for r in reports if r[0] == stage] == \
                    [(d.stage, d.rule, d.line, d.column) for d in whole_reports if d.stage == stage], (name, stage)


@pytest.mark.parametrize("how", [[], ["--bag"]], ids=["dataframe-column", "bag-of-lines"])
def test_text_fixed_a_line_at_a_time_in_dask_collections(tmp_path, how):
    # The example on its LocalCluster of two worker processes: a DataFrame
    # column fixed with map_partitions, or a Bag of lines; either way the
    # lines joined are what the command writes for the whole text.
    src, dst = str(tmp_path / "in.txt"), str(tmp_path / "out.txt")
    with open(os.path.join(EXAMPLES, "thai_lines.txt"), "rb") as f:
        real = f.read()
    generated = [text.encode("utf-8") for _, _, text, _ in generated_inputs(seed=1517, count=10, max_length=3000)]
    data = real + b"\n".join(generated) + "\u0e40\u0e40\u0e01\u0e48".encode("utf-8")  # ends without a line feed
    with open(src, "wb") as f:
        f.write(data)
    result = subprocess.run([sys.executable, os.path.join(EXAMPLES, "dask_fix_text.py"), src, dst, *how,
                             "--workers", "2", "--partitions", "5"], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    expected = subprocess.run([GLYPHSORT, "-u", "-f", "-r", src], capture_output=True, check=True).stdout
    with open(dst, "rb") as f:
        fixed = f.read()
    assert fixed == expected and fixed != data

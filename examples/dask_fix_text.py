#!/usr/bin/env python3
"""Fix Thai text held in Dask collections, a line at a time: a DataFrame
column with map_partitions, and a Bag of lines.

    python3 examples/dask_fix_text.py IN.txt OUT.txt [--bag] [--workers N] [--partitions N]

IN.txt is UTF-8 text. Without --bag its lines become the column "text" of
a Dask DataFrame, fixed partition by partition with glyphsort.fix (which
takes a str and gives the fixed str, so Series.map takes it as it is); with
--bag they are read as a Dask Bag of lines and fixed with Bag.map. Either
way OUT.txt is the lines fixed, in order: what `glyphsort -u -f -r IN.txt`
writes, since after a line feed every stage stands as at the start of a
text. The work runs on a distributed.LocalCluster of N worker processes.

Needs Debian's python3-dask, python3-distributed and python3-pandas, and the
glyphsort module on the workers.
"""

import argparse
import sys
from typing import Any

import glyphsort


def fix_series(series: Any) -> Any:
    """One partition of the column: a pandas Series of str, fixed."""
    return series.map(glyphsort.fix)


def fix_column(frame: Any, column: str) -> Any:
    """The column of a Dask DataFrame, fixed partition by partition."""
    return frame[column].map_partitions(fix_series, meta=(column, "object"))


def fix_lines(bag: Any) -> Any:
    """A Dask Bag of lines (each with its line feed), fixed line by line."""
    return bag.map(glyphsort.fix)


def read_text(src: str) -> str:
    # Only a line feed ends a line: a carriage return stays a character.
    with open(src, encoding="utf-8", newline="") as f:
        return f.read()


def fix_file_as_column(src: str, dst: str, partitions: int) -> None:
    import dask.dataframe
    import pandas

    # The cells are the lines without their line feeds (a text that ends
    # with one has an empty last cell), joined again with line feeds.
    lines = read_text(src).split("\n")
    frame = dask.dataframe.from_pandas(pandas.DataFrame({"text": lines}), npartitions=partitions)
    fixed = fix_column(frame, "text").compute()
    with open(dst, "w", encoding="utf-8", newline="") as f:
        f.write("\n".join(fixed))


def fix_file_as_bag(src: str, dst: str, partitions: int) -> None:
    import dask.bag

    parts = read_text(src).split("\n")
    lines = [part + "\n" for part in parts[:-1]] + ([parts[-1]] if parts[-1] else [])
    fixed = fix_lines(dask.bag.from_sequence(lines, npartitions=partitions)).compute()
    with open(dst, "w", encoding="utf-8", newline="") as f:
        f.write("".join(fixed))


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description="Fix Thai text line by line in Dask collections.")
    parser.add_argument("src")
    parser.add_argument("dst")
    parser.add_argument("--bag", action="store_true", help="a Bag of lines instead of a DataFrame column")
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--partitions", type=int, default=8)
    args = parser.parse_args(argv)

    from distributed import Client, LocalCluster

    with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster, Client(cluster):
        if args.bag:
            fix_file_as_bag(args.src, args.dst, args.partitions)
        else:
            fix_file_as_column(args.src, args.dst, args.partitions)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Fix a folder of Thai text files on a Dask cluster, one task per file.

    python3 examples/dask_fix_folder.py SRC DST [--workers N] [--scheduler ADDRESS]
                                        [--level 0|1|2] [--encoding tis-620|utf-8] [--table FILE]

Every file under SRC is fixed as `glyphsort -f` fixes it and written to the
same relative path under DST; then a table of the diagnostics counted by
rule is written (tab-separated, to standard output or FILE). Each file is one
task, so the positions in each file's diagnostics are exact. Without
--scheduler a cluster of N worker processes (default: the number of cores)
is started on this machine; with it, the work goes to a running scheduler,
whose workers must see SRC and DST at the same paths.

Needs Debian's python3-dask and python3-distributed, and the glyphsort
module on the workers.
"""

import argparse
import collections
import os
import sys
from typing import Any, Counter, Iterator, Optional, TextIO


def fix_one(src: str, dst: str, level: int = 2, encoding: Optional[str] = None) -> Counter[str]:
    """One task: fixes one file and counts its diagnostics by rule."""
    import glyphsort

    os.makedirs(os.path.dirname(dst) or ".", exist_ok=True)
    summary = glyphsort.fix_file(src, dst, level=level, encoding=encoding)
    return collections.Counter(summary.rules)


def files_under(src_dir: str) -> Iterator[str]:
    for folder, subfolders, names in os.walk(src_dir):
        subfolders.sort()
        for name in sorted(names):
            yield os.path.relpath(os.path.join(folder, name), src_dir)


def fix_folder(client: Any, src_dir: str, dst_dir: str, level: int = 2,
               encoding: Optional[str] = None) -> Counter[str]:
    """Fixes every file under src_dir into dst_dir on the client's cluster;
    returns the diagnostics counted by rule over all files."""
    from distributed import as_completed

    names = list(files_under(src_dir))
    futures = client.map(fix_one, [os.path.join(src_dir, n) for n in names],
                         [os.path.join(dst_dir, n) for n in names], level=level, encoding=encoding, pure=False)
    totals: Counter[str] = collections.Counter()
    for _, counts in as_completed(futures, with_results=True):
        totals.update(counts)
    return totals


def write_table(counts: Counter[str], stream: TextIO) -> None:
    stream.write("rule\tcount\n")
    for rule, count in sorted(counts.items(), key=lambda item: (-item[1], item[0])):
        stream.write("%s\t%d\n" % (rule, count))


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description="Fix a folder of Thai text files on a Dask cluster.")
    parser.add_argument("src")
    parser.add_argument("dst")
    parser.add_argument("--workers", type=int, default=os.cpu_count())
    parser.add_argument("--scheduler", help="address of a running Dask scheduler")
    parser.add_argument("--level", type=int, default=2, choices=(0, 1, 2))
    parser.add_argument("--encoding", default=None, help="tis-620 (the default) or utf-8")
    parser.add_argument("--table", help="write the table here instead of standard output")
    args = parser.parse_args(argv)

    from distributed import Client, LocalCluster

    cluster = None
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
        client = Client(cluster)
    try:
        counts = fix_folder(client, args.src, args.dst, args.level, args.encoding)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    if args.table:
        with open(args.table, "w") as table:
            write_table(counts, table)
    else:
        write_table(counts, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

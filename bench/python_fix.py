#!/usr/bin/env python3
"""glyphsort.fix on a list of real Thai lines against a plain-Python fix of
the same rules (fix_baseline.py), side by side in one run, as a ratio; and
the module in threads.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_fix.py [LINES] [RUNS] [GLYPHSORT]

The lines are bench/thai_lines.txt, correctly typed, and for one line in
five a mistyped copy (tone marks before their vowels, SARA E twice for SARA
AE, NIKHAHIT and SARA AA for SARA AM), repeated to LINES lines (default
20000). Every line's result of the baseline is checked against the
module's first: same text, the same diagnostics' messages.

Then the module against the command (GLYPHSORT, default build/glyphsort)
on the same 16 MiB in memory, clean and mistyped (bench/mistype.py), as
TIS-620 bytes, UTF-8 bytes and str: the module's throughput as a share of
the command's, which reads the text from a file in the page cache and
writes to a file, its diagnostics to another (against_command).
"""

import os
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import glyphsort

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fix_baseline  # noqa: E402

TONES = "\u0e48\u0e49\u0e4a\u0e4b"
ABOVE_AND_FOLLOWING = "\u0e34\u0e35\u0e36\u0e37\u0e31\u0e32\u0e38\u0e39"


def mistype(line):
    """The typing mistakes that real text has."""
    chars = list(line.replace("\u0e41", "\u0e40\u0e40").replace("\u0e33", "\u0e4d\u0e32"))
    for i in range(len(chars) - 1):
        if chars[i] in ABOVE_AND_FOLLOWING and chars[i + 1] in TONES:
            chars[i], chars[i + 1] = chars[i + 1], chars[i]
    return "".join(chars)


def load_lines(count):
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "thai_lines.txt"), encoding="utf-8") as f:
        real = [line.rstrip("\n") for line in f if line.strip()]
    lines = []
    while len(lines) < count:
        for i, line in enumerate(real):
            lines.append(mistype(line) if (len(lines) + i) % 5 == 0 else line)
    return lines[:count]


def seconds(function, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return sorted(times)[len(times) // 2]


def main(argv):
    count = int(argv[0]) if argv else 20000
    runs = int(argv[1]) if len(argv) > 1 else 5
    lines = load_lines(count)
    megabytes = sum(len(line.encode("utf-8")) for line in lines) / 1e6
    diagnostics = 0
    for line in set(lines):
        fixed, found = glyphsort.fix_and_report(line)
        expected, lines_reported = fix_baseline.fix(line)
        # The baseline gives the plain lines; the module's diagnostics are
        # held against their messages (the plain message is the message
        # without the characters it names, in parentheses at its end).
        assert (expected, [text.split(": ", 1)[1] for text in lines_reported]) == \
            (fixed, [d.message.rsplit(" (", 1)[0] for d in found]), line
    diagnostics = sum(len(glyphsort.fix_and_report(line).diagnostics) for line in lines)
    print("%d lines, %.2f MB of UTF-8, %d diagnostics from glyphsort.fix; medians of %d runs"
          % (len(lines), megabytes, diagnostics, runs))

    module = seconds(lambda: [glyphsort.fix(line) for line in lines], runs)
    reported = seconds(lambda: [glyphsort.fix_and_report(line) for line in lines], runs)
    check = seconds(lambda: [glyphsort.check(line) for line in lines], runs)
    baseline = seconds(lambda: [fix_baseline.fix(line) for line in lines], max(1, runs // 2))
    print("%-38s %8.3f s %8.2f MB/s" % ("plain-Python baseline, per line", baseline, megabytes / baseline))
    print("%-38s %8.3f s %8.2f MB/s  %6.1fx the baseline"
          % ("glyphsort.fix, per line", module, megabytes / module, baseline / module))
    print("%-38s %8.3f s %8.2f MB/s  %6.1fx the baseline"
          % ("glyphsort.fix_and_report, per line", reported, megabytes / reported, baseline / reported))
    print("%-38s %8.3f s %8.2f MB/s  %6.1fx the baseline"
          % ("glyphsort.check, per line", check, megabytes / check, baseline / check))

    # The package's Python layer: its functions give the compiled part its
    # keywords; the compiled function called directly shows what that costs.
    compiled = glyphsort._glyphsort.fix
    direct = seconds(lambda: [compiled(line, 2, False, None, None) for line in lines], runs)
    print("%-38s %8.3f s %8.2f MB/s  %6.1fx the baseline  (%.0f ns a call less)"
          % ("compiled fix, per line, no Python layer", direct, megabytes / direct, baseline / direct,
             (module - direct) / len(lines) * 1e9))

    text = "\n".join(lines) + "\n"
    whole = seconds(lambda: glyphsort.fix(text), runs)
    print("%-38s %8.3f s %8.2f MB/s  %6.1fx the baseline"
          % ("glyphsort.fix, all lines in one str", whole, megabytes / whole, baseline / whole))

    # The command on the same text, as one file: glyphsort -u -f -r FILE,
    # its start included (large texts: against_command below).
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "lines.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        command = os.environ.get("GLYPHSORT_BINARY", os.path.join(os.path.dirname(__file__), "..", "build", "glyphsort"))
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
        ran = seconds(lambda: subprocess.run([command, "-u", "-f", "-r", path], **quiet), runs)
        print("%-38s %8.3f s %8.2f MB/s  %6.1fx the baseline"
              % ("the command, -u -f on the lines' file", ran, megabytes / ran, baseline / ran))

    # Threads: the same work split in parts, one call per part; as str (the
    # conversions to and from UTF-8 hold the GIL) and as UTF-8 bytes.
    parts = 32
    big = text * 8
    pieces = [big[i * len(big) // parts:(i + 1) * len(big) // parts] for i in range(parts)]
    size = len(big.encode("utf-8")) / 1e6
    encoded = [piece.encode("utf-8") for piece in pieces]
    for kind, inputs, call in (("str", pieces, glyphsort.fix),
                               ("bytes", encoded, lambda data: glyphsort.fix(data, encoding="utf-8"))):
        one = None
        for threads in (1, 2, 4, 8):
            with ThreadPoolExecutor(max_workers=threads) as pool:
                elapsed = seconds(lambda: list(pool.map(call, inputs)), runs)
            one = one or elapsed
            print("glyphsort.fix on %d %s parts of %.1f MB, %d thread%s: %7.3f s %8.1f MB/s  %4.2fx one thread"
                  % (parts, kind, size / parts, threads, "s" if threads > 1 else " ", elapsed, size / elapsed,
                     one / elapsed))
    chunks = [lines[i::8] for i in range(8)]
    for threads in (1, 4):
        with ThreadPoolExecutor(max_workers=threads) as pool:
            elapsed = seconds(lambda: list(pool.map(lambda c: [glyphsort.fix(x) for x in c], chunks)), runs)
        print("glyphsort.fix per line, %d thread%s: %7.3f s %8.2f MB/s"
              % (threads, "s" if threads > 1 else " ", elapsed, megabytes / elapsed))
    here = os.path.dirname(os.path.abspath(__file__))
    against_command(argv[2] if len(argv) > 2 else os.path.join(here, "..", "build", "glyphsort"), runs)
    return 0


def sixteen_mib(seed):
    data = seed
    while len(data) < 16 * 1024 * 1024:
        data += data
    data = data[:16 * 1024 * 1024]
    return data[:data.rindex(b"\n") + 1]


def against_command(binary, runs):
    """The module's fix of 16 MiB in memory against the command's on the
    same bytes in a file, its output to a file and its diagnostics to
    another, all three in /dev/shm. The module's time is the call on the object in
    memory, the result object made and dropped; the command's is its run,
    timed by a shell, less its start (the same command on an empty file),
    so that both are throughput on the text alone. Runs interleaved, one of
    each in turn; medians."""
    here = os.path.dirname(os.path.abspath(__file__))
    examples = os.path.join(here, "..", "examples")
    with open(os.path.join(examples, "sample.tis"), "rb") as f:
        clean_seed = f.readline()
    with open(os.path.join(examples, "mistyped.fixed.tis"), "rb") as f:
        clean_seed += f.read()
    with open(os.path.join(examples, "thai_lines.tis"), "rb") as f:
        mistyped_seed = subprocess.run([sys.executable, os.path.join(here, "mistype.py")], input=f.read(),
                                       stdout=subprocess.PIPE, check=True).stdout
    print("glyphsort.fix against %s -f on 16 MiB in memory; medians of %d interleaved runs" % (binary, runs))
    # In memory (tmpfs) where there is one, so that the command's files cost
    # what memory costs, as the module's objects do, and no disk writes back
    # the last run's output during the next.
    shm = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    with tempfile.TemporaryDirectory(dir=shm) as work:
        path = os.path.join(work, "in")
        empty = os.path.join(work, "empty")
        open(empty, "wb").close()

        # Timed by a shell, which starts the command far sooner than this
        # interpreter with its 100 MB can fork.
        timed = 'TIMEFORMAT=%3R; time "$0" "$@" > "$GLYPHSORT_OUT" 2> "$GLYPHSORT_ERR"'
        environment = dict(os.environ, GLYPHSORT_OUT=os.path.join(work, "out"), GLYPHSORT_ERR=os.path.join(work, "err"))

        def command_run(flags, source):
            run = subprocess.run(["bash", "-c", timed, binary] + flags + ["-r", source], env=environment,
                                 stderr=subprocess.PIPE, check=True)
            return float(run.stderr.decode().split()[-1])

        # The command's start, before the runs.
        starts = {}
        for flags in (["-f"], ["-u", "-f"]):
            starts[tuple(flags)] = sorted(command_run(flags, empty) for _ in range(runs))[runs // 2]
        for name, seed in (("clean", clean_seed), ("mistyped", mistyped_seed)):
            tis = sixteen_mib(seed)
            text = tis.decode("tis-620")
            utf8 = text.encode("utf-8")
            for kind, data, call, flags in (
                    ("TIS-620 bytes", tis, lambda: glyphsort.fix(tis), ["-f"]),
                    ("UTF-8 bytes", utf8, lambda: glyphsort.fix(utf8, encoding="utf-8"), ["-u", "-f"]),
                    ("str", utf8, lambda: glyphsort.fix(text), ["-u", "-f"])):
                with open(path, "wb") as f:
                    f.write(data)
                module_times, command_times = [], []
                for _ in range(runs):
                    command_times.append(command_run(flags, path))
                    module_times.append(seconds(call, 1))
                start = starts[tuple(flags)]
                command = sorted(command_times)[runs // 2] - start
                module = sorted(module_times)[runs // 2]
                print("  %-9s %-14s module %7.3f s  command %7.3f s (and %5.3f s to start)  "
                      "module/command throughput %5.2f" % (name, kind, module, command, start, command / module))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

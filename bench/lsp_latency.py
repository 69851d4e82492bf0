#!/usr/bin/python3
"""How fast glyphsort --lsp answers an editor, on a 1 MB Thai document.

- one change: the time from writing a didChange (one character typed at a
  random place) to reading the publishDiagnostics of that version;
- typing 1,000 characters in a row (1,000 didChange messages written at
  once): the time to the one publish of the last version, and how many
  publishes came;
- the same run of the command on the same text, side by side: what the
  server gives for each version is what `glyphsort -u` reports and what
  `glyphsort -u -k` changes, so the two commands' times are what checking
  the whole document again would cost;
- memory per open document: the server's resident memory before and after
  opening more copies of the document, per copy.

Usage: lsp_latency.py GLYPHSORT [CHANGES] [DOCUMENTS]
"""
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import threading
import queue
import time

GLYPHSORT = sys.argv[1]
CHANGES = int(sys.argv[2]) if len(sys.argv) > 2 else 200
DOCUMENTS = int(sys.argv[3]) if len(sys.argv) > 3 else 8
HERE = os.path.dirname(os.path.abspath(__file__))


def document():
    """1 MB of real Thai lines, one in fifty with SARA E typed twice."""
    with open(os.path.join(HERE, "..", "examples", "thai_lines.txt"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    out, size, k = [], 0, 0
    while size < 1_000_000:
        line = lines[k % len(lines)]
        if k % 50 == 7:
            line = "\u0e40\u0e40\u0e01 " + line
        out.append(line)
        size += len(line.encode("utf-8")) + 1
        k += 1
    return "\n".join(out) + "\n"


class Server:
    def __init__(self):
        self.process = subprocess.Popen([GLYPHSORT, "--lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.messages = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}})
        self.wait(lambda m: m.get("id") == 1)
        self.send({"jsonrpc": "2.0", "method": "initialized", "params": {}})

    def _read(self):
        stream = self.process.stdout
        while True:
            header = b""
            while not header.endswith(b"\r\n\r\n"):
                byte = stream.read(1)
                if not byte:
                    return
                header += byte
            length = int(header.split(b":")[1].split(b"\r")[0])
            body = stream.read(length)
            self.messages.put((time.perf_counter(), json.loads(body)))

    @staticmethod
    def frame(message):
        body = json.dumps(message, ensure_ascii=False).encode("utf-8")
        return b"Content-Length: %d\r\n\r\n" % len(body) + body

    def send(self, message):
        self.write(self.frame(message))

    def write(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def wait(self, wanted, seen=None):
        while True:
            at, m = self.messages.get(timeout=60)
            if seen is not None and m.get("method") == "textDocument/publishDiagnostics":
                seen.append(m)
            if wanted(m):
                return at, m

    def published(self, uri, version, seen=None):
        return self.wait(lambda m: m.get("method") == "textDocument/publishDiagnostics" and
                         m["params"]["uri"] == uri and m["params"].get("version") == version, seen)

    def resident_kib(self):
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])

    def stop(self):
        self.send({"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
        self.wait(lambda m: m.get("id") == 2)
        self.send({"jsonrpc": "2.0", "method": "exit"})
        self.process.wait(10)


def change(uri, version, line, character, text):
    where = {"line": line, "character": character}
    return {"jsonrpc": "2.0", "method": "textDocument/didChange", "params": {
        "textDocument": {"uri": uri, "version": version},
        "contentChanges": [{"range": {"start": where, "end": where}, "text": text}]}}


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def main():
    text = document()
    lines = text.split("\n")
    size = len(text.encode("utf-8"))
    rng = random.Random(1)
    server = Server()
    uri = "file:///bench/doc.txt"
    start = time.perf_counter()
    server.send({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {
        "textDocument": {"uri": uri, "languageId": "plaintext", "version": 1, "text": text}}})
    at, m = server.published(uri, 1)
    opened = at - start
    diagnostics = len(m["params"]["diagnostics"])

    # One change at a time: a tone mark typed at a random place, then taken
    # out again, so the text stays the same size.
    latencies = []
    version = 1
    for k in range(CHANGES):
        line = rng.randrange(len(lines) - 1)
        character = rng.randrange(len(lines[line]) + 1)
        for typed in ("\u0e48", None):
            version += 1
            if typed:
                message = change(uri, version, line, character, typed)
            else:
                message = change(uri, version, line, character, "")
                r = message["params"]["contentChanges"][0]["range"]
                r["end"] = {"line": line, "character": character + 1}
            sent = time.perf_counter()
            server.send(message)
            at, _ = server.published(uri, version)
            if typed:
                latencies.append(at - sent)

    # Typing 1,000 characters in a row on one line, written at once.
    line = len(lines) // 2
    burst = b""
    for k in range(1000):
        version += 1
        burst += server.frame(change(uri, version, line, k, "\u0e01"))
    seen = []
    sent = time.perf_counter()
    server.write(burst)
    at, _ = server.published(uri, version, seen)
    typing = at - sent
    time.sleep(0.2)
    while not server.messages.empty():
        _, m = server.messages.get()
        if m.get("method") == "textDocument/publishDiagnostics":
            seen.append(m)

    # Memory: more copies of the document open at once.
    before = server.resident_kib()
    for k in range(DOCUMENTS):
        copy = f"file:///bench/copy{k}.txt"
        server.send({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {
            "textDocument": {"uri": copy, "languageId": "plaintext", "version": 1, "text": text}}})
        server.published(copy, 1)
    after = server.resident_kib()
    server.stop()

    # The command on the same text, alternating, medians.
    with tempfile.NamedTemporaryFile("wb", suffix=".txt", delete=False) as f:
        f.write(text.encode("utf-8"))
        path = f.name
    times = {"check": [], "keep": []}
    for _ in range(15):
        for name, args in (("check", ["-u"]), ("keep", ["-u", "-k", "-w", "/dev/null"])):
            t = time.perf_counter()
            subprocess.run([GLYPHSORT, *args, "-r", path], stderr=subprocess.DEVNULL, check=False)
            times[name].append(time.perf_counter() - t)
    os.unlink(path)
    command = statistics.median(times["check"]) + statistics.median(times["keep"])

    ms = 1000
    print(f"document: {size / 1e6:.2f} MB of Thai UTF-8, {len(lines) - 1} lines, {diagnostics} diagnostics")
    print(f"open to first publish: {opened * ms:.1f} ms")
    print(f"one change to publish, {len(latencies)} changes: median {statistics.median(latencies) * ms:.1f} ms, "
          f"p95 {percentile(latencies, 95) * ms:.1f} ms, max {max(latencies) * ms:.1f} ms")
    print(f"the command on the same text: glyphsort -u {statistics.median(times['check']) * ms:.1f} ms + "
          f"glyphsort -u -k {statistics.median(times['keep']) * ms:.1f} ms = {command * ms:.1f} ms "
          f"(p95 of one change / that: {percentile(latencies, 95) / command:.2f})")
    print(f"1,000 characters typed in a row: {typing * ms:.1f} ms to the publish of the last, "
          f"{len(seen)} publish(es)")
    print(f"memory per open 1 MB document: {(after - before) / DOCUMENTS / 1024:.1f} MiB "
          f"({(after - before) * 1024 / DOCUMENTS / size:.1f} x the text), {DOCUMENTS} copies")
    return 0


if __name__ == "__main__":
    sys.exit(main())

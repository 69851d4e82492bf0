#!/usr/bin/python3
"""glyphsort --lsp driven over pipes, as an editor drives it.

The diagnostics are held against the command on the same text: each check
report of `glyphsort -u --format jsonl` must be published with its rule,
severity and message, at the position that Python's own counting of the
text gives in the encoding the client chose (UTF-16 code units, UTF-8
bytes, code points). The edits (formatting, the source action, the quick
fixes) must turn the text into what `glyphsort -u -k` writes, each within
the marks and leading vowels between two cell bases, cut down to what
differs. Then the lifecycle, the settings, the bad input the server must
survive, and a long random run of incremental changes, each checked
against the command on the text the test keeps itself.

Usage: lsp_protocol.py GLYPHSORT [STEPS [SEED]]
"""
import bisect
import functools
import json
import os
import queue
import random
import re
import subprocess
import sys
import threading
import time

GLYPHSORT = sys.argv[1]
URI = "file:///tmp/glyphsort-lsp/doc.txt"
failures = []
SEVERITY = {"error": 1, "warning": 2, "note": 3}
BREAK = re.compile(r"\r\n|\r|\n")
# The cell bases that -k never moves: consonants, and every character
# outside the Thai letters but the zero-width ones -k may remove.
ZERO_WIDTH = "\u200b\u200c\u200d\u2060\ufeff"


def fail(what):
    failures.append(what)
    print("FAIL:", what)


def check(condition, what):
    if not condition:
        fail(what)
    return condition


def is_base(c):
    o = ord(c)
    if c in ZERO_WIDTH:
        return False
    if 0x0E01 <= o <= 0x0E2E:  # the consonants, RU and LU among them
        return True
    if 0x0E2F <= o <= 0x0E5B:  # vowels, marks; but the signs and digits stand alone
        return c in "\u0e2f\u0e3f\u0e46\u0e4f\u0e50\u0e51\u0e52\u0e53\u0e54\u0e55\u0e56\u0e57\u0e58\u0e59\u0e5a\u0e5b"
    return True


def units(text, encoding):
    if encoding == "utf-8":
        return len(text.encode("utf-8"))
    if encoding == "utf-16":
        return len(text.encode("utf-16-le")) // 2
    return len(text)


@functools.lru_cache(maxsize=8)
def line_starts(text):
    return [0] + [m.end() for m in BREAK.finditer(text)]


def position(text, index, encoding, starts=None):
    """The LSP position of code point `index` of `text`."""
    starts = starts or line_starts(text)
    line = bisect.bisect_right(starts, index) - 1
    return {"line": line, "character": units(text[starts[line]:index], encoding)}


def offset_index(text, position_, encoding):
    """The code point index of an LSP position, counted by Python."""
    starts = line_starts(text)
    start = starts[position_["line"]]
    end = starts[position_["line"] + 1] if position_["line"] + 1 < len(starts) else len(text)
    line_text = BREAK.sub("", text[start:end])
    k = 0
    while k < len(line_text) and units(line_text[:k], encoding) < position_["character"]:
        k += 1
    return start + k


def command(text, *args):
    done = subprocess.run([GLYPHSORT, "-u", *args, "-r", "-"], input=text.encode("utf-8"), capture_output=True)
    return done


def expected_checks(text, level, encoding):
    """The check reports of the command, as the server must publish them."""
    data = text.encode("utf-8")
    done = command(text, "-s", str(level), "--format", "jsonl")
    starts = line_starts(text)
    out = []
    for line in done.stderr.decode("utf-8").splitlines():
        report = json.loads(line)
        index = len(data[:report["offset"]].decode("utf-8"))
        out.append({
            "range": {"start": position(text, index, encoding, starts),
                      "end": position(text, index + 1, encoding, starts)},
            "severity": SEVERITY[report["severity"]], "code": report["rule"],
            "source": "glyphsort", "message": report["message"]})
    return out


def kept(text, level):
    return command(text, "-k", "-s", str(level)).stdout.decode("utf-8")


def apply_edits(text, edits, encoding):
    """Applies LSP TextEdits (on the same text) from the last to the first."""
    spans = []
    for e in edits:
        a = offset_index(text, e["range"]["start"], encoding)
        b = offset_index(text, e["range"]["end"], encoding)
        spans.append((a, b, e["newText"]))
    spans.sort()
    for (a0, b0, _), (a1, _, _) in zip(spans, spans[1:]):
        check(b0 <= a1, f"edits overlap: {spans}")
    for a, b, new in reversed(spans):
        text = text[:a] + new + text[b:]
    return text, spans


def check_edit_shapes(text, spans, where):
    for a, b, new in spans:
        old = text[a:b]
        check(old != new, f"{where}: an edit that changes nothing: {old!r}")
        # Within one cell: its marks and leading vowels, and its consonant
        # when marks typed before it move behind it.
        bases = [c for c in old if is_base(c)]
        check(bases == [c for c in new if is_base(c)] and len(bases) <= 1 and
              all(0x0E01 <= ord(c) <= 0x0E2E for c in bases) and (not bases or not is_base(old[0])),
              f"{where}: an edit beyond one cell: {old!r} -> {new!r}")
        if old and new:
            check(old[0] != new[0] and old[-1] != new[-1], f"{where}: an edit not cut down: {old!r} -> {new!r}")


class Client:
    def __init__(self, args=(), capabilities=None, options=None, initialize=True, encodings=None):
        self.process = subprocess.Popen([GLYPHSORT, "--lsp", *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.messages = queue.Queue()
        self.stderr = b""
        self.next_id = 1
        self.skipped = []  # what came while a request waited for its answer
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_errors, daemon=True).start()
        self.encoding = "utf-16"
        if initialize:
            caps = capabilities or {}
            if encodings:
                caps = dict(caps, general={"positionEncodings": encodings})
            params = {"processId": None, "rootUri": None, "capabilities": caps}
            if options is not None:
                params["initializationOptions"] = options
            self.result = self.request("initialize", params)
            self.encoding = self.result["result"]["capabilities"]["positionEncoding"]
            self.notify("initialized", {})

    def _read(self):
        stream = self.process.stdout
        while True:
            header = b""
            while not header.endswith(b"\r\n\r\n"):
                byte = stream.read(1)
                if not byte:
                    self.messages.put(None)
                    return
                header += byte
            length = int(re.search(rb"Content-Length: (\d+)", header).group(1))
            self.messages.put(json.loads(stream.read(length)))

    def _read_errors(self):
        for line in self.process.stderr:
            self.stderr += line

    def send_raw(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def send(self, message):
        body = json.dumps(message, ensure_ascii=False).encode("utf-8")
        self.send_raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def request(self, method, params=None, wait=True):
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)
        return self.wait_for(lambda m: m.get("id") == self.next_id and "method" not in m,
                             others=self.skipped) if wait else None

    def wait_for(self, wanted, timeout=10.0, others=None):
        deadline = time.monotonic() + timeout
        while True:
            try:
                m = self.messages.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                return None
            if m is None:
                self.messages.put(None)
                return None
            if wanted(m):
                return m
            if others is not None:
                others.append(m)

    def publish(self, uri=URI, timeout=10.0, others=None):
        m = self.wait_for(lambda m: m.get("method") == "textDocument/publishDiagnostics" and m["params"]["uri"] == uri,
                          timeout, others)
        return m["params"] if m else None

    def quiet(self, seconds=0.2):
        """The messages that come within `seconds`."""
        got = []
        self.wait_for(lambda m: False, seconds, got)
        return got

    def open(self, text, version=1, uri=URI):
        self.notify("textDocument/didOpen",
                    {"textDocument": {"uri": uri, "languageId": "plaintext", "version": version, "text": text}})

    def close_input(self, timeout=10):
        self.process.stdin.close()
        return self.process.wait(timeout)

    def stop(self):
        self.request("shutdown")
        self.notify("exit", None)
        return self.process.wait(10)


def code_actions(client, text, start, end, only=None, diagnostics=()):
    context = {"diagnostics": list(diagnostics)}
    if only is not None:
        context["only"] = only
    reply = client.request("textDocument/codeAction", {
        "textDocument": {"uri": URI},
        "range": {"start": position(text, start, client.encoding), "end": position(text, end, client.encoding)},
        "context": context})
    return reply.get("result"), reply


def formatting(client):
    reply = client.request("textDocument/formatting",
                           {"textDocument": {"uri": URI}, "options": {"tabSize": 4, "insertSpaces": True}})
    return reply.get("result")


def check_document(client, text, level, published, where):
    """The published diagnostics and the edits of `text`, against the command."""
    enc = client.encoding
    diagnostics = published["diagnostics"]
    errors = [d for d in diagnostics if d["severity"] != 4]
    hints = [d for d in diagnostics if d["severity"] == 4]
    expected = expected_checks(text, level, enc)
    stripped = [{k: v for k, v in d.items() if k != "relatedInformation"} for d in errors]
    check(stripped == expected, f"{where}: the check reports\n  got      {stripped}\n  expected {expected}")
    for d in errors:
        if d["code"] == "pair-order":
            related = d.get("relatedInformation", [])
            start = offset_index(text, d["range"]["start"], enc)
            check(len(related) == 1 and related[0]["location"]["range"] ==
                  {"start": position(text, start - 1, enc), "end": d["range"]["start"]},
                  f"{where}: the pair's first character: {related}")
    edits = formatting(client)
    fixed, spans = apply_edits(text, edits, enc)
    check(fixed == kept(text, level), f"{where}: the formatting edits do not give -k's text: {fixed!r}")
    check_edit_shapes(text, spans, where)
    # A check report is mended by the edit over its character, else for a
    # rejected pair by the one over the character before; every other edit
    # is a hint over what it replaces.
    def over(s, e):
        return [(a, b) for a, b, _ in spans if a < e and s < max(b, a + 1)][:1]
    covered = set()
    for d in errors:
        s = offset_index(text, d["range"]["start"], enc)
        e = offset_index(text, d["range"]["end"], enc)
        covered.update(over(s, e) or (over(s - 1, s) if d["code"] == "pair-order" else []))
    uncovered = [(a, b) for a, b, _ in spans if (a, b) not in covered]
    hint_spans = [(offset_index(text, h["range"]["start"], enc), offset_index(text, h["range"]["end"], enc))
                  for h in hints]
    check(sorted(hint_spans) == sorted(uncovered), f"{where}: hints {hint_spans} for the edits {uncovered}")
    return edits, spans


# ---------------------------------------------------------------------------


def test_positions_and_fixes():
    # A mistake after an emoji and curly quotes, on lines ended three ways.
    text = ("\u201c\u0e41\u0e21\u0e48\u201d \U0001F600\u0e40\u0e40\u0e01\u0e48\r\n"
            "\U0001F44D\U0001F3FD \u0e19\u0e4d\u0e49\u0e32\r"
            "\u0e01\u0e48\u0e38 \u0e01\u200b\u0e48 \u0e24\u0e32\n"
            "\u0e48\u0e01 \u0e01\u0e48\u0e48\n")
    for offered, chosen in ((None, "utf-16"), (["utf-8"], "utf-8"), (["utf-32", "utf-16"], "utf-32"),
                            (["utf-7", "utf-16"], "utf-16")):
        for level in (2, 1, 0):
            client = Client(encodings=offered, options={"glyphsort": {"level": level}})
            where = f"positions {chosen} level {level}"
            check(client.encoding == chosen, f"{where}: chose {client.encoding}")
            client.open(text)
            published = client.publish()
            if not check(published is not None, f"{where}: nothing published"):
                continue
            check(published["version"] == 1, f"{where}: version {published.get('version')}")
            edits, spans = check_document(client, text, level, published, where)
            check(len(spans) >= 4, f"{where}: only {len(spans)} edits")
            # A quick fix for each diagnostic that an edit mends: that edit
            # alone, over the reported character (or the pair's first).
            for d in published["diagnostics"]:
                start = offset_index(text, d["range"]["start"], chosen)
                end = offset_index(text, d["range"]["end"], chosen)
                first = start - 1 if d["code"] == "pair-order" else start
                mending = [(a, b, n) for a, b, n in spans if a < end and first < max(b, a + 1)]
                actions, _ = code_actions(client, text, start, end, only=["quickfix"], diagnostics=[d])
                fixes = [a for a in actions if a["diagnostics"] == [d]]
                check(all(a["kind"] == "quickfix" for a in actions), f"{where}: not only quick fixes: {actions}")
                check(len(fixes) == (1 if mending else 0), f"{where}: {len(fixes)} quick fixes for {d} with {mending}")
                for fix in fixes:
                    check(fix["title"] == "Put the letters of this cell in order", f"{where}: title {fix['title']!r}")
                    one, one_spans = apply_edits(text, fix["edit"]["changes"][URI], chosen)
                    check(len(one_spans) == 1 and one_spans[0] in mending,
                          f"{where}: quick fix {one_spans} for {d['range']}, not one of {mending}")
                    check(kept(one, level) == kept(text, level), f"{where}: the quick fix {one_spans} changes what -k gives")
            # The source action: every edit; then nothing is left to mend.
            actions, _ = code_actions(client, text, 0, 0, only=["source"])
            check([a["title"] for a in actions] == ["Fix Thai letter order in the document"],
                  f"{where}: source actions {actions}")
            fixed, _ = apply_edits(text, actions[0]["edit"]["changes"][URI], chosen)
            client.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 2},
                                                     "contentChanges": [{"text": fixed}]})
            again = client.publish()
            check(not any(d["severity"] == 4 for d in again["diagnostics"]), f"{where}: hints after the fix")
            check(formatting(client) == [], f"{where}: edits after the fix")
            actions, _ = code_actions(client, fixed, 0, len(fixed))
            check(actions == [], f"{where}: actions after the fix: {actions}")
            check(client.stop() == 0, f"{where}: status after shutdown and exit")


def test_lifecycle():
    for args in (["-r", "in.txt"], ["-w", "out.txt"], ["-i"], ["-r", "--lsp"], ["in.txt"], ["--", "-x"]):
        done = subprocess.run([GLYPHSORT, "--lsp", *args], capture_output=True, stdin=subprocess.DEVNULL)
        check(done.returncode == 1 and done.stdout == b"" and
              done.stderr == b"Invalid parameter `--lsp`.\nCannot be combined with -r, -w, -i or paths\n",
              f"--lsp {args}: {done}")
    version = subprocess.run([GLYPHSORT, "--version"], capture_output=True).stdout.decode().split()[1]
    client = Client(initialize=False)
    reply = client.request("textDocument/formatting", {"textDocument": {"uri": URI}})
    check(reply["error"]["code"] == -32002, f"a request before initialize: {reply}")
    reply = client.request("initialize", {"capabilities": {}})
    info = reply["result"]["serverInfo"]
    check(info == {"name": "glyphsort", "version": version}, f"serverInfo {info}")
    caps = reply["result"]["capabilities"]
    check(caps["positionEncoding"] == "utf-16" and caps["textDocumentSync"]["change"] == 2 and
          caps["documentFormattingProvider"] is True, f"capabilities {caps}")
    reply = client.request("initialize", {"capabilities": {}})
    check(reply["error"]["code"] == -32600, f"a second initialize: {reply}")
    client.notify("initialized", {})
    client.notify("$/cancelRequest", {"id": 1})
    client.notify("workspace/somethingNew", {"x": 1})
    reply = client.request("workspace/somethingNew", {})
    check(reply["error"]["code"] == -32601, f"an unknown request: {reply}")
    reply = client.request("shutdown")
    check("result" in reply and reply["result"] is None, f"shutdown: {reply}")
    reply = client.request("textDocument/formatting", {"textDocument": {"uri": URI}})
    check(reply["error"]["code"] == -32600, f"a request after shutdown: {reply}")
    client.notify("exit", None)
    check(client.process.wait(10) == 0, "exit after shutdown")

    client = Client()
    client.notify("exit", None)
    check(client.process.wait(10) == 1, "exit without shutdown")
    client = Client()
    check(client.close_input() == 1, "end of input without shutdown")
    client = Client()
    client.request("shutdown")
    check(client.close_input() == 0, "end of input after shutdown")

    # didClose clears the diagnostics and forgets the document.
    client = Client()
    client.open("\u0e40\u0e40\u0e01\n")
    check(len(client.publish()["diagnostics"]) == 1, "a diagnostic to clear")
    client.notify("textDocument/didSave", {"textDocument": {"uri": URI}})
    client.notify("textDocument/didClose", {"textDocument": {"uri": URI}})
    cleared = client.publish()
    check(cleared["diagnostics"] == [], f"didClose: {cleared}")
    reply = client.request("textDocument/formatting", {"textDocument": {"uri": URI}, "options": {}})
    check(reply.get("error", {}).get("code") == -32602, f"formatting a closed document: {reply}")
    check(client.stop() == 0, "status after a close")


def test_settings():
    text = "\u0e01\u0e48\u0e38 \u0e40\u0e40\u0e01\n"
    client = Client(options={"glyphsort": {"level": 1}})
    client.open(text)
    check_document(client, text, 1, client.publish(), "initializationOptions level 1")
    client.notify("workspace/didChangeConfiguration", {"settings": {"glyphsort": {"level": 0}}})
    check_document(client, text, 0, client.publish(), "didChangeConfiguration level 0")
    for bad in (3, "2", True, -1, 1.5, None if False else [2]):
        client.notify("workspace/didChangeConfiguration", {"settings": {"glyphsort": {"level": bad}}})
        message = client.wait_for(lambda m: m.get("method") == "window/showMessage", 5)
        check(message is not None and message["params"]["type"] == 2 and "level" in message["params"]["message"],
              f"a bad level {bad!r}: {message}")
    client.notify("workspace/didChangeConfiguration", {"settings": {"other": {"level": 2}}})
    got = client.quiet(0.3)
    check(not any(m.get("method") == "textDocument/publishDiagnostics" for m in got), f"settings of another: {got}")
    client.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 2},
                                             "contentChanges": [{"text": text}]})
    check_document(client, text, 0, client.publish(), "level kept at 0")
    client.stop()
    client = Client(options={"glyphsort": {"level": "strict"}})
    message = next((m for m in client.skipped if m.get("method") == "window/showMessage"), None)
    check(message is not None and message["params"]["type"] == 2, "a bad initializationOptions level")
    client.open(text)
    check_document(client, text, 2, client.publish(), "level 2 kept")
    client.stop()
    # -s gives the level until the settings say otherwise.
    client = Client(args=("-s", "1"))
    client.open(text)
    check_document(client, text, 1, client.publish(), "-s 1")
    client.stop()


def test_debounce():
    client = Client()
    text = "\u0e01"
    client.open(text)
    client.publish()
    burst = b""
    for k in range(200):
        body = json.dumps({"jsonrpc": "2.0", "method": "textDocument/didChange", "params": {
            "textDocument": {"uri": URI, "version": k + 2},
            "contentChanges": [{"range": {"start": {"line": 0, "character": k + 1},
                                          "end": {"line": 0, "character": k + 1}}, "text": "\u0e48"}]}}).encode()
        burst += b"Content-Length: %d\r\n\r\n" % len(body) + body
    client.send_raw(burst)
    published = client.publish()
    got = client.quiet(0.5)
    check(published["version"] == 201, f"one publish for the burst: version {published['version']}")
    check(not any(m.get("method") == "textDocument/publishDiagnostics" for m in got), "a second publish")
    check_document(client, text + "\u0e48" * 200, 2, published, "after the burst")
    client.stop()


def expect_lost(data, what):
    client = Client(initialize=False)
    client.send_raw(data)
    try:
        status = client.process.wait(10)
    except subprocess.TimeoutExpired:
        client.process.kill()
        status = None
    time.sleep(0.05)
    check(status == 1, f"{what}: status {status}")
    check(b"framing" in client.stderr, f"{what}: standard error {client.stderr!r}")


def test_bad_input():
    expect_lost(b"Content-Type: application/json\r\n\r\n{}", "a header without Content-Length")
    expect_lost(b"Content-Length: twelve\r\n\r\n{}", "a Content-Length that is no number")
    expect_lost(b"Content-Length: -2\r\n\r\n{}", "a negative Content-Length")
    expect_lost(b"Content-Length: 67108865\r\n\r\n", "a body over 64 MiB")
    expect_lost(b"Content-Length: 99999999999999999999999\r\n\r\n", "a Content-Length past 64 bits")
    expect_lost(b"X" * 70000, "a header that never ends")

    client = Client()
    text = "\u0e40\u0e40\u0e01 \U0001F600\u0e01\u0e48\n"
    client.open(text)
    check_document(client, text, 2, client.publish(), "before the bad input")
    bad_body = b'{"jsonrpc":"2.0","id":7,"method":"textDocument/formatting",'
    for body, what in ((bad_body, "a cut-off body"), (b"\xff\xfe", "bytes that are no UTF-8"),
                       (b'{"jsonrpc":"2.0","id":8,"method":"x","params":{"s":"\\ud800"}}', "a lone surrogate"),
                       (b'{"jsonrpc":"2.0","id":9,"method":"x","params":{"s":"\\udc00\\ud800"}}', "reversed surrogates")):
        client.send_raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        reply = client.wait_for(lambda m: "error" in m)
        check(reply is not None and reply["error"]["code"] == -32700 and reply["id"] is None, f"{what}: {reply}")
    # A lone surrogate in a notification: refused, reported, the document as it was.
    body = ('{"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"%s","version":5},'
            '"contentChanges":[{"text":"\\ud83d"}]}}' % URI).encode()
    client.send_raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    reply = client.wait_for(lambda m: "error" in m)
    check(reply is not None and reply["error"]["code"] == -32700, f"a lone surrogate in a notification: {reply}")
    # Values nested a hundred thousand deep, where a value is looked at and
    # where one is not.
    deep = "[" * 100000 + "]" * 100000
    for body in ('{"jsonrpc":"2.0","method":"workspace/didChangeConfiguration","params":{"settings":'
                 '{"glyphsort":{"level":%s}}}}' % deep,
                 '{"jsonrpc":"2.0","id":77,"method":"textDocument/formatting","params":{"x":%s}}' % deep):
        client.send_raw(b"Content-Length: %d\r\n\r\n" % len(body) + body.encode())
    warning = client.wait_for(lambda m: m.get("method") == "window/showMessage")
    check(warning is not None and "an array" in warning["params"]["message"], f"a deep level: {warning}")
    reply = client.wait_for(lambda m: m.get("id") == 77)
    check(reply is not None and reply["error"]["code"] == -32602, f"deep params: {reply}")
    for params, what in (({"textDocument": {"uri": URI}, "range": {"start": {"line": "0", "character": 0},
                                                                 "end": {"line": 0, "character": 0}},
                           "context": {"diagnostics": []}}, "a line that is a string"),
                         ({"textDocument": {"uri": 5}, "options": {}}, "a URI that is a number"),
                         ({"textDocument": {"uri": URI}, "range": {"start": {"line": 9, "character": 0},
                                                                 "end": {"line": 9, "character": 0}},
                           "context": {"diagnostics": []}}, "a range past the end"),
                         ({"textDocument": {"uri": URI}, "range": {"start": {"line": 0, "character": 5},
                                                                 "end": {"line": 0, "character": 5}},
                           "context": {"diagnostics": []}}, "a range inside a surrogate pair"),
                         ({"textDocument": {"uri": URI}, "range": {"start": {"line": 0, "character": 0},
                                                                 "end": {"line": 0, "character": 0}},
                           "context": {"only": "quickfix"}}, "only that is no array")):
        reply = client.request("textDocument/codeAction", params)
        check(reply.get("error", {}).get("code") == -32602, f"{what}: {reply}")
    reply = client.request("textDocument/formatting", [1, 2])
    check(reply.get("error", {}).get("code") == -32602, f"params that are an array: {reply}")
    for message, what in (([1, 2], "a batch"), ({"jsonrpc": "2.0", "id": {"x": 1}, "method": "shutdown"}, "an object id"),
                          ({"jsonrpc": "2.0", "id": 3, "method": 17}, "a method that is a number")):
        client.send(message)
        reply = client.wait_for(lambda m: "error" in m)
        check(reply is not None and reply["error"]["code"] == -32600, f"{what}: {reply}")
    # Notifications with bad fields, a version going backwards, a change
    # outside the document, a change to a document not open: reported on
    # standard error, the document as it was.
    before = len(client.stderr)
    client.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": "6"},
                                             "contentChanges": [{"text": "x"}]})
    client.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 6},
                                             "contentChanges": [{"text": 5}]})
    client.notify("textDocument/didOpen", {"textDocument": {"uri": 5, "text": "", "version": 1}})
    client.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 0},
                                             "contentChanges": [{"text": "x"}]})
    client.notify("textDocument/didChange", {"textDocument": {"uri": URI + "x", "version": 9},
                                             "contentChanges": [{"text": "x"}]})
    client.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 6}, "contentChanges": [
        {"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}}, "text": "\u0e01"},
        {"range": {"start": {"line": 7, "character": 0}, "end": {"line": 7, "character": 0}}, "text": "x"}]})
    # No client that cannot be asked for the whole text is left without a word.
    warning = client.wait_for(lambda m: m.get("method") == "window/showMessage", 5)
    check(warning is not None, "no warning of a document out of step")
    check(formatting(client) == [], "edits for a document out of step")
    client.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 7}, "contentChanges": [
        {"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}}, "text": "\u0e01"}]})
    # The whole text brings it back.
    client.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 8},
                                             "contentChanges": [{"text": text}]})
    published = client.publish()
    check(published is not None and published["version"] == 8, f"after the whole text: {published}")
    check_document(client, text, 2, published, "after the bad input")
    time.sleep(0.1)
    errors = client.stderr[before:].decode("utf-8", "replace")
    for phrase in ("must be an integer", "must be a string", "comes after version", "not open",
                   "falls outside the document", "whole text is awaited"):
        check(phrase in errors, f"standard error lacks {phrase!r}: {errors}")
    check(client.stop() == 0, "status after the bad input")

    # A client that allows it is asked for whole texts, then let go.
    client = Client(capabilities={"textDocument": {"synchronization": {"dynamicRegistration": True}}})
    client.open(text)
    client.publish()
    client.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 2}, "contentChanges": [
        {"range": {"start": {"line": 0, "character": 99}, "end": {"line": 5, "character": 0}}, "text": "x"}]})
    asked = client.wait_for(lambda m: m.get("method") == "client/registerCapability")
    check(asked is not None and asked["params"]["registrations"][0]["registerOptions"]["syncKind"] == 1,
          f"asked for the whole text: {asked}")
    if asked:
        client.send({"jsonrpc": "2.0", "id": asked["id"], "result": None})
    client.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 3},
                                             "contentChanges": [{"text": "\u0e40\u0e40\u0e01"}]})
    others = []
    published = client.publish(others=others)
    let_go = [m for m in others if m.get("method") == "client/unregisterCapability"]
    if not let_go:
        let_go = [client.wait_for(lambda m: m.get("method") == "client/unregisterCapability", 2)]
    check(let_go[0] is not None, "the whole-text registration was not let go")
    check(published["version"] == 3 and len(published["diagnostics"]) == 1, f"after the whole text: {published}")
    # Out of step again, then closed: the registration is let go too.
    client.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 4}, "contentChanges": [
        {"range": {"start": {"line": 3, "character": 0}, "end": {"line": 3, "character": 0}}, "text": "x"}]})
    check(client.wait_for(lambda m: m.get("method") == "client/registerCapability") is not None, "asked again")
    client.notify("textDocument/didClose", {"textDocument": {"uri": URI}})
    check(client.wait_for(lambda m: m.get("method") == "client/unregisterCapability") is not None,
          "the registration kept after the document closed")
    check(client.stop() == 0, "status after the registration")


# The pieces the random changes are made of: letters, marks in any order,
# SARA E, NIKHAHIT and SARA AA, an emoji, a zero-width space, line breaks.
PIECES = ["\u0e01", "\u0e19", "\u0e24", "\u0e40", "\u0e32", "\u0e4d", "\u0e48", "\u0e49", "\u0e38", "\u0e34",
          "\u0e31", "\u0e33", "\u0e4c", " ", "a", "\U0001F600", "\u200b", "\n", "\r", "\r\n", "\u0e40\u0e40",
          "\u0e4d\u0e32", "\u0e48\u0e38"]


def random_change(rng, text, encoding):
    # Never between the two halves of a CR LF: no position names that place.
    def place():
        while True:
            k = rng.randint(0, len(text))
            if not (0 < k < len(text) and text[k - 1] == "\r" and text[k] == "\n"):
                return k
    a, b = sorted((place(), place()))
    if b - a > 12:
        b = a + rng.randint(0, 12)
        while 0 < b < len(text) and text[b - 1] == "\r" and text[b] == "\n":
            b += 1
    new = "".join(rng.choice(PIECES) for _ in range(rng.choice([0, 1, 1, 1, 2, 3, 6])))
    change = {"range": {"start": position(text, a, encoding), "end": position(text, b, encoding)}, "text": new}
    return text[:a] + new + text[b:], change


def test_random_changes(steps, seed):
    rng = random.Random(seed)
    for encoding, count in (("utf-16", steps), ("utf-8", steps // 4), ("utf-32", steps // 4)):
        client = Client(encodings=[encoding])
        text = "\u0e01\u0e48\u0e32 \u0e40\u0e40\u0e01\n\U0001F600\u0e19\u0e4d\u0e49\u0e32\r\n"
        client.open(text)
        client.publish()
        for step in range(count):
            changes = []
            for _ in range(rng.choice([1, 1, 1, 2, 3])):
                text, change = random_change(rng, text, encoding)
                changes.append(change)
            client.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": step + 2},
                                                     "contentChanges": changes})
            published = client.publish()
            where = f"{encoding} step {step} text {text!r}"
            if not check(published is not None and published["version"] == step + 2, f"{where}: no publish"):
                break
            before = len(failures)
            _, spans = check_document(client, text, 2, published, where)
            whole = kept(text, 2)
            for a, b, new in spans[:3]:
                check(kept(text[:a] + new + text[b:], 2) == whole, f"{where}: the edit {(a, b, new)} alone")
            if len(failures) > before:
                break
        # The server's text is the test's, byte for byte.
        client.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 10 ** 6},
                                                 "contentChanges": [{"range": {
                                                     "start": position(text, 0, encoding),
                                                     "end": position(text, len(text), encoding)}, "text": ""}]})
        check(client.publish()["diagnostics"] == [], f"{encoding}: the whole text removed, diagnostics remain")
        check(client.stop() == 0, f"{encoding}: status")
        check(client.stderr == b"", f"{encoding}: standard error {client.stderr[:300]!r}")


def test_large_document(steps):
    """A document of many pieces: the server runs again only the pieces
    that changed, and must still give what the command gives on the whole."""
    rng = random.Random(7)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "..", "examples", "thai_lines.txt"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    mistakes = ["\u0e40\u0e40\u0e01", "\u0e19\u0e4d\u0e49\u0e32", "\u0e01\u0e48\u0e38", "\u0e01\u200b\u0e48",
                "\u0e48\u0e01", "\U0001F600\u0e48"]
    text = "\n".join(line + (" " + rng.choice(mistakes) if k % 3 == 0 else "")
                     for k, line in enumerate(lines * 2)) + "\n"
    for encoding in ("utf-16", "utf-8"):
        client = Client(encodings=[encoding])
        doc = text
        client.open(doc)
        check_document(client, doc, 2, client.publish(), f"large {encoding}: opened")
        for step in range(steps):
            doc, change = random_change(rng, doc, encoding)
            client.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": step + 2},
                                                     "contentChanges": [change]})
            published = client.publish()
            before = len(failures)
            check_document(client, doc, 2, published, f"large {encoding} step {step}")
            if len(failures) > before:
                break
        client.notify("workspace/didChangeConfiguration", {"settings": {"glyphsort": {"level": 1}}})
        check_document(client, doc, 1, client.publish(), f"large {encoding}: level 1")
        check(client.stop() == 0, f"large {encoding}: status")


def main():
    steps = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 21
    for test in (test_lifecycle, test_positions_and_fixes, test_settings, test_debounce, test_bad_input):
        test()
    test_random_changes(steps, seed)
    test_large_document(max(10, steps // 10))
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""glyphsort's rules written out plainly in Python, from what the README and
the manual page say the program does, as a reference to hold the built
program against (rules_model_test.py). Nothing here is taken from the
program's sources: the class table, the pair rules and the composer are
typed from the documented rules, and the ill-formed parts of UTF-8 are
those Python's own decoder finds.

One run is one character (one byte in TIS-620) at a time, as the manual page
describes it: the decoder (with -u), the fix stage with its cell, the 1024
unit ring, drained by the check pass whenever its raw indices lie 200 or more
apart and once more at the end. run() gives the output bytes and the
diagnostics as records in the order written; a record gives its plain line,
and carries what the gnu and jsonl forms need (file, place, offset,
severity, rule, classes).
"""

import codecs

# The eighteen classes, with the names the messages print.
CLASS_NAMES = {
    "CTRL": "Control code", "NON": "Not Thai letter", "CONS": "Consonant", "LV": "Leading Vowel",
    "FV1": "Following Vowel 1", "FV2": "Following Vowel 2", "FV3": "Following Vowel 3", "AM": "Sara Am",
    "BV1": "Below Vowel 1", "BV2": "Below Vowel 2", "BD": "Below Diacritic", "TONE": "Tone Marker",
    "AD1": "Above Diacritic 1", "AD2": "Above Diacritic 2", "AD3": "Above Diacritic 3",
    "AV1": "Above Vowel 1", "AV2": "Above Vowel 2", "AV3": "Above Vowel 3",
}

# TIS-620 bytes by class; every byte not listed here is not a Thai letter
# (NON), so the table below starts from NON and sets the rest.
_CLASS_OF_RANGES = [
    ("CTRL", range(0x00, 0x20)), ("CTRL", [0x7F]), ("CTRL", range(0x80, 0xA0)), ("CTRL", [0xFF]),
    ("CONS", range(0xA1, 0xC4)), ("CONS", [0xC5]), ("CONS", range(0xC7, 0xCF)),
    ("FV3", [0xC4, 0xC6]),                      # RU, LU
    ("FV1", [0xD0, 0xD2]),                      # SARA A, SARA AA
    ("FV2", [0xE5]),                            # LAKKHANGYAO
    ("AM", [0xD3]),                             # SARA AM
    ("AV1", [0xD4]),                            # SARA I
    ("AV2", [0xD1, 0xD6]),                      # MAI HAN-AKAT, SARA UE
    ("AV3", [0xD5, 0xD7]),                      # SARA II, SARA UEE
    ("BV1", [0xD8]),                            # SARA U
    ("BV2", [0xD9]),                            # SARA UU
    ("BD", [0xDA]),                             # PHINTHU
    ("LV", range(0xE0, 0xE5)),                  # SARA E .. SARA AI MAIMALAI
    ("AD2", [0xE7]),                            # MAITAIKHU
    ("TONE", range(0xE8, 0xEC)),                # MAI EK .. MAI CHATTAWA
    ("AD1", [0xEC, 0xED]),                      # THANTHAKHAT, NIKHAHIT
    ("AD3", [0xEE]),                            # YAMAKKAN
]
CLASS = ["NON"] * 256
for _name, _bytes in _CLASS_OF_RANGES:
    for _b in _bytes:
        CLASS[_b] = _name

SPACING = ("NON", "CONS", "LV", "FV1", "FV2", "FV3")
TOP = ("TONE", "AD1", "AD2", "AD3")
BELOW = ("BV1", "BV2", "BD")
SARA_E, SARA_AE, SARA_AA, SARA_AM, NIKHAHIT, LINE_FEED = 0xE0, 0xE1, 0xD2, 0xD3, 0xED, 0x0A


def verdict(prev_class, next_class):
    """The pair rules by the class of the next character: 'X' a control
    code, 'A' or 'S' (refused only when strict) for a spacing character, 'C'
    or 'R' for SARA AM and the marks."""
    p, n = prev_class, next_class
    if n == "CTRL":
        return "X"
    if n in ("NON", "LV"):
        return "S" if p == "LV" else "A"
    if n == "CONS":
        return "A"
    if n == "FV1":
        return "A" if p in ("CTRL", "CONS", "FV1", "FV2", "BV1", "TONE") else "S"
    if n == "FV2":
        return "A" if p in ("CTRL", "FV3", "TONE") else "S"
    if n == "FV3":
        return "S" if p in ("LV", "FV3") else "A"
    carriers = {
        "AM": ("CONS", "TONE"),
        "TONE": ("CONS", "BV1", "BV2", "AV1", "AV2", "AV3"),
        "AD1": ("CONS", "BV1", "AV1"),
        "AD2": ("CONS", "AV3"),
    }.get(n, ("CONS",))
    return "C" if p in carriers else "R"


def accepted(prev_byte, byte, level):
    v = verdict(CLASS[prev_byte], CLASS[byte])
    if level == 1:
        return v != "R"
    if level == 2:
        return v not in ("R", "S")
    return True


class Cell:
    """The cell under composition: one slot per place, each with the input
    position of the earliest letter in it (for the reports that name the
    first dropped letter)."""

    SLOTS = ("leading", "consonant", "above", "top", "below", "following")

    def __init__(self):
        self.clear()

    def clear(self):
        for slot in self.SLOTS:
            setattr(self, slot, 0)
        self.at = {}
        self.above_first = False

    def put_new(self, slot, byte, where):
        setattr(self, slot, byte)
        self.at[slot] = where

    def empty(self, *slots):
        for slot in slots:
            setattr(self, slot, 0)
            self.at.pop(slot, None)

    def note_above_first(self):
        if not self.consonant:
            self.above_first = True

    def first_letter(self):
        return min(self.at.values(), key=lambda w: w.offset) if self.at else None


# Results of offering a letter to the cell.
NEW, PLACED, REPLACED, PASS, REJECT, PARTIAL = "new", "placed", "replaced", "pass", "reject", "partial"


def below_clears(below_class, top_class):
    if below_class == "BD":
        return True
    if below_class == "BV2":
        return top_class != "TONE"
    return top_class in ("AD2", "AD3")


def offer(cell, b, where):
    """Offers input byte b to the cell: the composer's rules, group by group,
    the first rule that holds deciding."""
    c = CLASS[b]
    if c in ("CTRL", "NON"):
        return PARTIAL if cell.leading and not cell.consonant else PASS
    if c == "FV3":
        return PASS
    if c == "CONS":
        if cell.consonant or cell.following:
            return NEW
        cell.put_new("consonant", b, where)
        return PLACED
    if c == "LV":
        if cell.consonant or cell.above or cell.top or cell.below or cell.following:
            return NEW
        if not cell.leading:
            cell.put_new("leading", b, where)
            return PLACED
        if cell.leading == SARA_E and b == SARA_E:
            cell.leading = SARA_AE
        else:
            cell.put_new("leading", b, where)
        return REPLACED
    if c in ("FV1", "FV2", "AM"):
        if cell.following:
            return PASS
        if cell.top == NIKHAHIT and b == SARA_AA:
            first = cell.at["top"]
            cell.empty("top")
            cell.put_new("following", SARA_AM, first)
            return PLACED
        if cell.above_first and not (cell.top and CLASS[cell.top] == "TONE"):
            cell.empty("above", "top")
            cell.put_new("following", b, where)
            return REPLACED
        if cell.above or (cell.top and CLASS[cell.top] != "TONE") or not cell.consonant:
            return REJECT
        cell.put_new("following", b, where)
        return PLACED
    if c in BELOW:
        if cell.above_first:
            cell.empty("above", "top")
            cell.put_new("below", b, where)
            return REPLACED
        if cell.below:
            cell.put_new("below", b, where)
            return REPLACED
        if cell.above:
            return REJECT
        cell.put_new("below", b, where)
        return PLACED
    if c in TOP:
        if cell.top:
            cell.put_new("top", b, where)
            return REPLACED
        if cell.below and below_clears(CLASS[cell.below], c):
            cell.empty("below")
            cell.note_above_first()
            cell.put_new("top", b, where)
            return REPLACED
        cell.note_above_first()
        cell.put_new("top", b, where)
        return PLACED
    # above vowels
    if cell.above:
        cell.put_new("above", b, where)
        return REPLACED
    if cell.following:
        return REJECT
    if cell.below:
        cell.empty("below")
        cell.put_new("above", b, where)
        return REPLACED
    cell.note_above_first()
    cell.put_new("above", b, where)
    return PLACED


def flush(cell):
    """The cell's letters in the canonical order, emptying it; None (the
    cell kept) when its marks or leading vowel have no consonant."""
    if not cell.consonant and (cell.leading or cell.above or cell.top or cell.below):
        return None
    out = [b for b in (cell.leading, cell.consonant, cell.above or cell.below, cell.top, cell.following) if b]
    cell.clear()
    return out


class Where:
    """A place in a file: column in characters and in bytes, line, all from
    0, and the byte offset."""

    __slots__ = ("column", "byte_column", "line", "offset")

    def __init__(self, column=0, byte_column=0, line=0, offset=0):
        self.column, self.byte_column, self.line, self.offset = column, byte_column, line, offset

    def copy(self):
        return Where(self.column, self.byte_column, self.line, self.offset)

    def advance(self, length, is_line_feed):
        self.offset += length
        if is_line_feed:
            self.column = self.byte_column = 0
            self.line += 1
        else:
            self.column += 1
            self.byte_column += length


class Report:
    """One diagnostic: plain position (column from 0, the stage's line base
    applied), the gnu/jsonl place, the rule and its message."""

    def __init__(self, plain_column, plain_line, file, where, severity, rule, message, cls=None, prev_cls=None):
        self.plain_column, self.plain_line = plain_column, plain_line
        self.file, self.where = file, where
        self.severity, self.rule, self.message = severity, rule, message
        self.cls, self.prev_cls = cls, prev_cls
        self.first_dropped = None  # where the first letter that a dropped cell held was read

    def plain(self):
        return "Error at %d,%d: %s\n" % (self.plain_column, self.plain_line, self.message)


# Ill-formed UTF-8, as Python's decoder cuts it: each maximal part that
# cannot begin a character is one error, replaced here by a lone surrogate
# (which well-formed UTF-8 never decodes to) and its bytes remembered.
_BAD = "\ud800"


def characters(data, utf8):
    """The input as (unit, bytes) pairs: the TIS-620 byte each character plays,
    its bytes as read; ill-formed parts have unit None."""
    if not utf8:
        return [(b, bytes([b])) for b in data]
    parts = []

    def handler(error):
        parts.append(error.object[error.start:error.end])
        return (_BAD, error.end)

    codecs.register_error("glyphsort_model", handler)
    text = data.decode("utf-8", errors="glyphsort_model")
    out = []
    bad = iter(parts)
    for ch in text:
        if ch == _BAD:
            out.append((None, next(bad)))
            continue
        code = ord(ch)
        if code < 0xA0:
            unit = code
        elif 0x0E01 <= code <= 0x0E5B:
            unit = code - 0x0E00 + 0xA0
        else:
            unit = 0xA0  # a character that is not Thai
        out.append((unit, ch.encode("utf-8")))
    return out


def utf8_of(unit):
    return bytes([unit]) if unit < 0x80 else chr(unit if unit < 0xA0 else unit - 0xA0 + 0x0E00).encode("utf-8")


def ill_formed(raw):
    try:
        raw.decode("utf-8")
        return False
    except UnicodeDecodeError:
        return True


def parts_join(before, after):
    """Whether two ill-formed parts written side by side read as anything
    but the same two parts."""
    return [raw for unit, raw in characters(before + after, True)] != [before, after]


ZERO_WIDTH = ("\u200b", "\u200c", "\u200d", "\u2060", "\ufeff")
RING_SIZE, DRAIN_DISTANCE = 1024, 200


class Run:
    def __init__(self, fix, level, utf8, input_name, output_name, keep_identity=False):
        self.fix, self.level, self.utf8 = fix, level, utf8
        # keep_identity: -k on text already in canonical order, which it
        # writes unchanged with no report of its fix stage; its check pass
        # writes the characters it rejects too.
        self.keep_identity = keep_identity
        self.input_name, self.output_name = input_name, output_name
        self.reports = []
        self.ring = [None] * RING_SIZE
        self.read_index = self.write_index = 0
        self.cell = Cell()
        self.fix_prev = 0
        self.input_at = Where()
        self.check_prev, self.check_column, self.check_line = 0, 0, 1
        self.output_at = Where()  # the output as written (fix mode) or the input (check mode)
        self.output = bytearray()
        self.written_last = None  # the ill-formed part the output ends with, if it does
        self.fix_stage_units = []  # what the fix stage handed on, for finding canonical text

    def push(self, item):
        if (self.write_index + 1) % RING_SIZE != self.read_index:
            self.ring[self.write_index] = item
            self.write_index = (self.write_index + 1) % RING_SIZE
        self.fix_stage_units.append(item)

    def fix_report(self, where, severity, rule, message, cls=None):
        self.reports.append(Report(where.column, where.line, self.input_name, where, severity, rule, message, cls))

    def flush_or_drop(self, text, rule):
        held = self.cell.first_letter()
        out = flush(self.cell)
        if out is None:
            self.fix_report(self.input_at.copy(), "warning", rule, text)
            self.reports[-1].first_dropped = held
            self.cell.clear()
        else:
            for b in out:
                self.push((b, None))

    def fix_input(self, item):
        b = item[0]
        cell, here = self.cell, self.input_at.copy()
        action = offer(cell, b, here)
        name = CLASS_NAMES[CLASS[b]]
        if action == NEW:
            self.flush_or_drop("incomplete cell - no consonant", "no-consonant")
            offer(cell, b, here)
        elif action == REPLACED:
            merged = CLASS[b] == "LV" and cell.leading == SARA_AE and b == SARA_E
            self.fix_report(here, "note" if merged else "warning", "sara-e-merged" if merged else "glyph-replaced",
                            name + " was composed by replacing a glyph", name)
        elif action == PASS:
            self.flush_or_drop("incomplete cell - no consonant", "no-consonant")
            self.push(item)
        elif action == REJECT:
            if CLASS[b] == "FV1" and CLASS[self.fix_prev] == "FV1":
                self.push(item)
            else:
                self.fix_report(here, "warning", "glyph-ignored", name + " cannot be composed : glyph ignored", name)
        elif action == PARTIAL:
            held = cell.first_letter()
            self.fix_report(here, "warning", "partial-cell", "Partially composed cell.")
            self.reports[-1].first_dropped = held
            cell.clear()
            self.push(item)
        self.fix_prev = b

    def check_pass(self):
        while self.read_index != self.write_index:
            unit, raw = self.ring[self.read_index]
            self.read_index = (self.read_index + 1) % RING_SIZE
            written = raw if raw is not None else (utf8_of(unit) if self.utf8 else bytes([unit]))
            if not accepted(self.check_prev, unit, self.level):
                name = CLASS_NAMES[CLASS[unit]]
                if self.check_column == 0:
                    message, rule, prev = "Line cannot start with " + name, "line-start", None
                else:
                    prev = CLASS_NAMES[CLASS[self.check_prev]]
                    message, rule = prev + " cannot be followed by " + name, "pair-order"
                file = self.output_name if self.fix else self.input_name
                self.reports.append(Report(self.check_column, self.check_line, file, self.output_at.copy(), "error",
                                           rule, message, name, prev))
                written_out = self.keep_identity or not self.fix
            else:
                written_out = True
            if self.fix:
                if written_out and raw is not None and self.utf8:
                    # Written next to the ill-formed part before it (a drop
                    # took away what stood between), a part that would join
                    # it is written as U+FFFD.
                    bad = ill_formed(raw)
                    if bad and self.written_last is not None and parts_join(self.written_last, raw):
                        written = "\ufffd".encode()
                    self.written_last = raw if bad else None
                elif written_out:
                    self.written_last = None
                if written_out:
                    self.output += written
                    self.output_at.advance(len(written), unit == LINE_FEED)
            else:
                self.output_at.advance(len(written), unit == LINE_FEED)
            self.check_column += 1
            if unit == LINE_FEED:
                self.check_column, self.check_line = 0, self.check_line + 1
            self.check_prev = unit

    def feed(self, unit, raw):
        if unit is None:
            here = self.input_at
            self.reports.append(Report(here.column, here.line + 1, self.input_name, here.copy(), "error",
                                       "invalid-utf8", "Invalid UTF-8 sequence"))
            unit = 0xA0
        # The bytes to write back for a character that no TIS-620 byte stands for.
        item = (unit, raw if self.utf8 and utf8_of(unit) != raw else None)
        if not self.fix or self.keep_identity:
            self.push(item)
        else:
            self.fix_input(item)
        self.input_at.advance(len(raw), unit == LINE_FEED)
        if abs(self.write_index - self.read_index) >= DRAIN_DISTANCE:
            self.check_pass()

    def finish(self):
        if self.fix and not self.keep_identity:
            self.flush_or_drop("incomplete cell", "incomplete-cell")
        self.check_pass()


def run(data, fix=False, level=2, utf8=False, keep_identity=False, input_name="-", output_name="-"):
    """One run of `glyphsort [-f] -s LEVEL [-u] -r input_name` on data.
    Returns the Run: its output bytes and its reports in the order written."""
    r = Run(fix or keep_identity, level, utf8, input_name, output_name, keep_identity)
    for unit, raw in characters(data, utf8):
        r.feed(unit, raw)
    r.finish()
    return r

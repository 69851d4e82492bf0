"""glyphsort's fix mode written in plain Python, as a baseline for the
module's speed: the class table, the pair rules, the cell composer, the fix
stage, the ring with its drains and the check pass, one character at a time.

fix(text, level) takes a str as `glyphsort -u -f -s LEVEL` takes UTF-8: each
character plays its TIS-620 byte (U+0E01..U+0E5B are 0xA1..0xFB, U+0000..
U+009F keep their values), every other character plays 0xA0, a non-Thai
byte, and is written back as it was. It returns the fixed str and the
diagnostic lines that the command prints, in the command's order.
"""

import collections

(CTRL, NON, CONS, LV, FV1, FV2, FV3, AM, BV1, BV2, BD, TONE, AD1, AD2, AD3, AV1, AV2, AV3) = range(18)

CLASS_NAMES = ["Control code", "Not Thai letter", "Consonant", "Leading Vowel", "Following Vowel 1",
               "Following Vowel 2", "Following Vowel 3", "Sara Am", "Below Vowel 1", "Below Vowel 2",
               "Below Diacritic", "Tone Marker", "Above Diacritic 1", "Above Diacritic 2", "Above Diacritic 3",
               "Above Vowel 1", "Above Vowel 2", "Above Vowel 3"]


def _class_table():
    table = [CTRL] * 256
    ranges = [
        (0x00, 0x1F, CTRL), (0x20, 0x7E, NON), (0x7F, 0x7F, CTRL), (0x80, 0x9F, CTRL), (0xA0, 0xA0, NON),
        (0xA1, 0xC3, CONS), (0xC4, 0xC4, FV3), (0xC5, 0xC5, CONS), (0xC6, 0xC6, FV3), (0xC7, 0xCE, CONS),
        (0xCF, 0xCF, NON), (0xD0, 0xD0, FV1), (0xD1, 0xD1, AV2), (0xD2, 0xD2, FV1), (0xD3, 0xD3, AM),
        (0xD4, 0xD4, AV1), (0xD5, 0xD5, AV3), (0xD6, 0xD6, AV2), (0xD7, 0xD7, AV3), (0xD8, 0xD8, BV1),
        (0xD9, 0xD9, BV2), (0xDA, 0xDA, BD), (0xDB, 0xDE, NON), (0xDF, 0xDF, NON), (0xE0, 0xE4, LV),
        (0xE5, 0xE5, FV2), (0xE6, 0xE6, NON), (0xE7, 0xE7, AD2), (0xE8, 0xEB, TONE), (0xEC, 0xEC, AD1),
        (0xED, 0xED, AD1), (0xEE, 0xEE, AD3), (0xEF, 0xEF, NON), (0xF0, 0xF9, NON), (0xFA, 0xFB, NON),
        (0xFC, 0xFE, NON), (0xFF, 0xFF, CTRL),
    ]
    for first, last, char_class in ranges:
        for byte in range(first, last + 1):
            table[byte] = char_class
    return table


CLASS = _class_table()

# Rows: the class of the previous byte; columns: the class of the next one,
# CTRL NON CONS LV FV1 FV2 FV3 AM BV1 BV2 BD TONE AD1 AD2 AD3 AV1 AV2 AV3.
MATRIX = [
    "XAAAAAARRRRRRRRRRR",  # CTRL
    "XAAASSARRRRRRRRRRR",  # NON
    "XAAAASACCCCCCCCCCC",  # CONS
    "XSASSSSRRRRRRRRRRR",  # LV
    "XAAAASARRRRRRRRRRR",  # FV1
    "XAAAASARRRRRRRRRRR",  # FV2
    "XAAASASRRRRRRRRRRR",  # FV3
    "XAAASSARRRRRRRRRRR",  # AM
    "XAAAASARRRRCCRRRRR",  # BV1
    "XAAASSARRRRCRRRRRR",  # BV2
    "XAAASSARRRRRRRRRRR",  # BD
    "XAAAAAACRRRRRRRRRR",  # TONE
    "XAAASSARRRRRRRRRRR",  # AD1
    "XAAASSARRRRRRRRRRR",  # AD2
    "XAAASSARRRRRRRRRRR",  # AD3
    "XAAASSARRRRCCRRRRR",  # AV1
    "XAAASSARRRRCRRRRRR",  # AV2
    "XAAASSARRRRCRCRRRR",  # AV3
]
REJECTED = {0: "", 1: "R", 2: "RS"}


def pair_accepted(previous, byte, level):
    return MATRIX[CLASS[previous]][CLASS[byte]] not in REJECTED.get(level, "")


# The cell composer. Results of cell_add:
CELL_NEW, CELL_PLACED, CELL_REPLACED, CELL_PASS, CELL_REJECT, CELL_PARTIAL = range(6)


class Cell:
    __slots__ = ("leading", "consonant", "above", "top", "below", "following", "above_first")

    def __init__(self):
        self.reset()

    def reset(self):
        self.leading = self.consonant = self.above = self.top = self.below = self.following = 0
        self.above_first = 0

    def note_flag(self):
        if not self.consonant:
            self.above_first = 1


def cell_add(cell, byte):
    c = CLASS[byte]
    if c in (CTRL, NON):
        return CELL_PARTIAL if cell.leading and not cell.consonant else CELL_PASS
    if c == FV3:
        return CELL_PASS
    if c == CONS:
        if cell.consonant or cell.following:
            return CELL_NEW
        cell.consonant = byte
        return CELL_PLACED
    if c == LV:
        if cell.consonant or cell.above or cell.top or cell.below or cell.following:
            return CELL_NEW
        if not cell.leading:
            cell.leading = byte
            return CELL_PLACED
        cell.leading = 0xE1 if cell.leading == 0xE0 and byte == 0xE0 else byte
        return CELL_REPLACED
    if c in (FV1, FV2, AM):
        if cell.following:
            return CELL_PASS
        if cell.top == 0xED and byte == 0xD2:
            cell.following, cell.top = 0xD3, 0
            return CELL_PLACED
        if cell.above_first and not (cell.top and CLASS[cell.top] == TONE):
            cell.above = cell.top = 0
            cell.following = byte
            return CELL_REPLACED
        if cell.above:
            return CELL_REJECT
        if cell.top and CLASS[cell.top] in (AD1, AD2, AD3):
            return CELL_REJECT
        if not cell.consonant:
            return CELL_REJECT
        cell.following = byte
        return CELL_PLACED
    if c in (BV1, BV2, BD):
        if cell.above_first:
            cell.above = cell.top = 0
            cell.below = byte
            return CELL_REPLACED
        if cell.below:
            cell.below = byte
            return CELL_REPLACED
        if cell.above:
            return CELL_REJECT
        cell.below = byte
        return CELL_PLACED
    if c in (TONE, AD1, AD2, AD3):
        if cell.top:
            cell.top = byte
            return CELL_REPLACED
        if cell.below and clashes(CLASS[cell.below], c):
            cell.below = 0
            cell.note_flag()
            cell.top = byte
            return CELL_REPLACED
        cell.note_flag()
        cell.top = byte
        return CELL_PLACED
    # AV1, AV2, AV3
    if cell.above:
        cell.above = byte
        return CELL_REPLACED
    if cell.following:
        return CELL_REJECT
    if cell.below:
        cell.above, cell.below = byte, 0
        return CELL_REPLACED
    cell.note_flag()
    cell.above = byte
    return CELL_PLACED


def clashes(below_class, top_class):
    if below_class == BV1:
        return top_class in (AD2, AD3)
    if below_class == BV2:
        return top_class != TONE
    return True  # BD clashes with every top mark


def cell_flush(cell, push):
    if not cell.consonant and (cell.leading or cell.above or cell.top or cell.below):
        return 0
    for byte in (cell.leading, cell.consonant, cell.above or cell.below, cell.top, cell.following):
        if byte:
            push(byte)
    cell.reset()
    return 1


def unit_of(char):
    code = ord(char)
    if code < 0xA0:
        return code
    if 0x0E01 <= code <= 0x0E5B:
        return code - 0x0E00 + 0xA0
    return 0xA0


def char_of(unit):
    return chr(unit) if unit < 0xA0 else chr(unit - 0xA0 + 0x0E00)


class Run:
    """One run: the ring between the fix stage and the check pass, and the
    state of both stages."""

    RING_SIZE = 1024
    DRAIN_DISTANCE = 200

    def __init__(self, level):
        self.level = level
        self.ring = [0] * self.RING_SIZE
        self.read_index = self.write_index = 0
        self.cell = Cell()
        self.fix_prev, self.fix_column, self.fix_line = 0, 0, 0
        self.check_prev, self.check_column, self.check_line = 0, 0, 1
        self.foreign = collections.deque()  # the characters behind each 0xA0
        self.output = []
        self.diagnostics = []

    def push(self, byte):
        following = (self.write_index + 1) % self.RING_SIZE
        if following != self.read_index:
            self.ring[self.write_index] = byte
            self.write_index = following

    def report_fix(self, text):
        self.diagnostics.append("Error at %d,%d: %s" % (self.fix_column, self.fix_line, text))

    def fix_input(self, byte):
        cell = self.cell
        action = cell_add(cell, byte)
        if action == CELL_NEW:
            if not cell_flush(cell, self.push):
                self.report_fix("incomplete cell - no consonant")
                cell.reset()
            cell_add(cell, byte)
        elif action == CELL_REPLACED:
            self.report_fix(CLASS_NAMES[CLASS[byte]] + " was composed by replacing a glyph")
        elif action == CELL_PASS:
            if not cell_flush(cell, self.push):
                self.report_fix("incomplete cell - no consonant")
                cell.reset()
            self.push(byte)
        elif action == CELL_REJECT:
            if CLASS[byte] == FV1 and CLASS[self.fix_prev] == FV1:
                self.push(byte)
            else:
                self.report_fix(CLASS_NAMES[CLASS[byte]] + " cannot be composed : glyph ignored")
        elif action == CELL_PARTIAL:
            self.report_fix("Partially composed cell.")
            cell.reset()
            self.push(byte)
        self.fix_column += 1
        if byte == 0x0A:
            self.fix_column, self.fix_line = 0, self.fix_line + 1
        self.fix_prev = byte

    def fix_end(self):
        if not cell_flush(self.cell, self.push):
            self.report_fix("incomplete cell")
            self.cell.reset()

    def check_pass(self):
        while self.read_index != self.write_index:
            byte = self.ring[self.read_index]
            self.read_index = (self.read_index + 1) % self.RING_SIZE
            char = self.foreign.popleft() if byte == 0xA0 else char_of(byte)
            if pair_accepted(self.check_prev, byte, self.level):
                self.output.append(char)
            elif self.check_column == 0:
                self.diagnostics.append("Error at %d,%d: Line cannot start with %s"
                                        % (self.check_column, self.check_line, CLASS_NAMES[CLASS[byte]]))
            else:
                self.diagnostics.append("Error at %d,%d: %s cannot be followed by %s"
                                        % (self.check_column, self.check_line, CLASS_NAMES[CLASS[self.check_prev]],
                                           CLASS_NAMES[CLASS[byte]]))
            self.check_column += 1
            if byte == 0x0A:
                self.check_column, self.check_line = 0, self.check_line + 1
            self.check_prev = byte


def fix(text, level=2):
    run = Run(level)
    for char in text:
        unit = unit_of(char)
        if unit == 0xA0:
            run.foreign.append(char)
        run.fix_input(unit)
        if abs(run.write_index - run.read_index) >= Run.DRAIN_DISTANCE:
            run.check_pass()
    run.fix_end()
    run.check_pass()
    return "".join(run.output), run.diagnostics

#include "reporter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "char_class.h"
#include "char_names.h"
#include "tis_unicode.h"
#include "utf8_sequence.h"

namespace {

// How a rule's message names the characters involved, after the text.
enum CharsForm : int32_t {
    CHARS_ALONE,     // (C0)
    CHARS_AFTER,     // (C0 after C1)
    CHARS_REPLACED,  // (C1, C2 replaced by C0): chars[1..] were dropped for chars[0]
    CHARS_TWICE,     // (C0 typed twice, written as C1)
    CHARS_DROPPED,   // (C0, C1 dropped)
    CHARS_BYTES,     // (bytes 0xE0 0xB8): the ill-formed bytes
    CHARS_MERGED,    // (C1, C2 written as C3): chars[1..last) became the last
    CHARS_IN_WORD,   // (C0, in "WORD"): the mark and the word it stands in
};

// The plain message is: the class name of chars[lead] (when lead >= 0),
// the text, the class name of chars[trail] (when trail >= 0).
struct RuleRow {
    DiagnosticRule rule;
    const char* name;
    Severity severity;
    int8_t lead;
    const char* text;
    int8_t trail;
    CharsForm chars;
};

// clang-format off
constexpr RuleRow rule_table[diagnostic_rule_count] = {
    {RULE_LINE_START,         "line-start",         SEVERITY_ERROR,   -1, "Line cannot start with ",                   0, CHARS_ALONE},
    {RULE_PAIR_ORDER,         "pair-order",         SEVERITY_ERROR,    1, " cannot be followed by ",                   0, CHARS_AFTER},
    {RULE_GLYPH_REPLACED,     "glyph-replaced",     SEVERITY_WARNING,  0, " was composed by replacing a glyph",       -1, CHARS_REPLACED},
    {RULE_SARA_E_MERGED,      "sara-e-merged",      SEVERITY_NOTE,     0, " was composed by replacing a glyph",       -1, CHARS_TWICE},
    {RULE_GLYPH_IGNORED,      "glyph-ignored",      SEVERITY_WARNING,  0, " cannot be composed : glyph ignored",      -1, CHARS_DROPPED},
    {RULE_PARTIAL_CELL,       "partial-cell",       SEVERITY_WARNING, -1, "Partially composed cell.",                 -1, CHARS_DROPPED},
    {RULE_NO_CONSONANT,       "no-consonant",       SEVERITY_WARNING, -1, "incomplete cell - no consonant",           -1, CHARS_DROPPED},
    {RULE_INCOMPLETE_CELL,    "incomplete-cell",    SEVERITY_WARNING, -1, "incomplete cell",                          -1, CHARS_DROPPED},
    {RULE_INVALID_UTF8,       "invalid-utf8",       SEVERITY_ERROR,   -1, "Invalid UTF-8 sequence",                   -1, CHARS_BYTES},
    {RULE_KEPT_AS_TYPED,      "kept-as-typed",      SEVERITY_WARNING,  0, " cannot be composed : cell kept as typed", -1, CHARS_ALONE},
    {RULE_DUPLICATE_REMOVED,  "duplicate-removed",  SEVERITY_NOTE,     0, " typed twice : duplicate removed",         -1, CHARS_TWICE},
    {RULE_SARA_AM_MERGED,     "sara-am-merged",     SEVERITY_NOTE,     0, " was composed by replacing a glyph",       -1, CHARS_MERGED},
    {RULE_LAKKHANGYAO_MERGED, "lakkhangyao-merged", SEVERITY_NOTE,     0, " was composed by replacing a glyph",       -1, CHARS_MERGED},
    {RULE_ZERO_WIDTH_REMOVED, "zero-width-removed", SEVERITY_NOTE,    -1, "zero-width character removed",             -1, CHARS_DROPPED},
    {RULE_DICTIONARY_MOVED,   "dictionary-moved",   SEVERITY_NOTE,     0, " moved to the next cell (dictionary)",     -1, CHARS_IN_WORD},
    {RULE_DICTIONARY_SUGGESTS, "dictionary-suggests", SEVERITY_NOTE,   0, " belongs to the next cell (dictionary)",   -1, CHARS_IN_WORD},
    {RULE_DICTIONARY_SKIPPED, "dictionary-skipped", SEVERITY_NOTE,    -1, "Thai text too long for the dictionary : left as it is", -1, CHARS_ALONE},
};
// clang-format on

constexpr int rows_in_rule_order() {
    for (int i = 0; i < diagnostic_rule_count; ++i)
        if (rule_table[i].rule != i) return 0;
    return 1;
}
// row_of finds a rule's row by its value.
static_assert(rows_in_rule_order(), "the rule table's rows are in the order of DiagnosticRule");

constexpr const char* severity_names[3] = {"error", "warning", "note"};

const RuleRow& row_of(DiagnosticRule rule) {
    return rule >= 0 && rule < diagnostic_rule_count ? rule_table[rule] : rule_table[RULE_PAIR_ORDER];
}

// A line under construction: stores what fits, counts everything.
struct Line {
    char* buffer;
    size_t capacity;
    size_t length;
};

void put(Line& line, const char* bytes, size_t count) {
    if (line.length < line.capacity) {
        size_t room = line.capacity - line.length;
        memcpy(line.buffer + line.length, bytes, count < room ? count : room);
    }
    line.length += count;
}

void put(Line& line, const char* text) { put(line, text, strlen(text)); }

void put_char(Line& line, char c) { put(line, &c, 1); }

// "00" to "99": two digits a division, for the two numbers of every line.
struct DigitPairs {
    char text[200];
};

constexpr DigitPairs make_digit_pairs() {
    DigitPairs pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs.text[2 * i] = static_cast<char>('0' + i / 10);
        pairs.text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}

constexpr DigitPairs digit_pairs = make_digit_pairs();

// Ten to the power of each index, 10^0 to 10^19.
struct PowersOfTen {
    uint64_t of[20];
};

constexpr PowersOfTen make_powers_of_ten() {
    PowersOfTen powers{};
    uint64_t power = 1;
    for (int i = 0; i < 20; ++i, power *= 10) powers.of[i] = power;
    return powers;
}

constexpr PowersOfTen powers_of_ten = make_powers_of_ten();

// How many decimal digits `magnitude` has: from its bit length (times
// log10 2, as 1233 / 4096), one less when it is below that power of ten.
// `magnitude | 1` has as many digits and at least one bit.
inline int decimal_width(uint64_t magnitude) {
    const uint64_t m = magnitude | 1;
    const int estimate = ((64 - __builtin_clzll(m)) * 1233) >> 12;
    return estimate + 1 - (m < powers_of_ten.of[estimate]);
}

// The decimal digits of `value` at `out`, forward; yields the end. The
// width is measured first and the digits are written backward from the
// end, two at a time, straight into `out`, which has room for the longest
// (no scratch buffer on the stack: under AddressSanitizer every call
// would poison and clear one).
constexpr size_t number_room = 20;  // "-9223372036854775808"
inline char* write_number(char* out, int64_t value) {
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    if (value < 0) *out++ = '-';
    char* const end = out + decimal_width(magnitude);
    char* p = end;
    while (magnitude >= 100) {
        p -= 2;
        const char* const pair = digit_pairs.text + 2 * (magnitude % 100);
        p[0] = pair[0];
        p[1] = pair[1];
        magnitude /= 100;
    }
    if (magnitude >= 10) {
        p[-2] = digit_pairs.text[2 * magnitude];
        p[-1] = digit_pairs.text[2 * magnitude + 1];
    } else {
        p[-1] = static_cast<char>('0' + magnitude);
    }
    return end;
}

// A number that may not fit what is left of the line: written aside first.
__attribute__((noinline)) void put_number_cut(Line& line, int64_t value) {
    char digits[number_room];
    const char* const end = write_number(digits, value);
    put(line, digits, static_cast<size_t>(end - digits));
}

void put_number(Line& line, int64_t value) {
    if (line.length > line.capacity || line.capacity - line.length < number_room) {
        put_number_cut(line, value);
        return;
    }
    char* const at = line.buffer + line.length;
    line.length += static_cast<size_t>(write_number(at, value) - at);
}

void put_hex(Line& line, uint32_t value, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    char text[8];
    int n = 0;
    while (value >> (4 * n) != 0 && n < 8) ++n;
    if (n < digits) n = digits;
    for (int i = 0; i < n; ++i) text[i] = hex[(value >> (4 * (n - 1 - i))) & 0xF];
    put(line, text, static_cast<size_t>(n));
}

// "U+0E48 THAI CHARACTER MAI EK", "U+200B" (no name known here), "byte
// 0xDB" (unassigned in TIS-620), "ill-formed UTF-8".
void put_character(Line& line, const DiagnosticChar& c) {
    if (c.code_point == ill_formed_code_point) {
        put(line, "ill-formed UTF-8");
    } else if (c.code_point == no_code_point) {
        put(line, "byte 0x");
        put_hex(line, c.unit, 2);
    } else {
        put(line, "U+");
        put_hex(line, c.code_point, 4);
        const char* name = unicode_char_name(c.code_point);
        if (name != nullptr) {
            put_char(line, ' ');
            put(line, name);
        }
    }
}

void put_characters(Line& line, const Diagnostic& d, int from, const char* separator) {
    for (int i = from; i < d.char_count; ++i) {
        if (i > from) put(line, separator);
        put_character(line, d.chars[i]);
    }
}

// The word of a dictionary report in UTF-8: every unit a word holds is a
// Thai character, three bytes.
void put_word(Line& line, const Diagnostic& d) {
    for (int i = 0; i < d.word_length && i < diagnostic_word_limit; ++i) {
        uint8_t bytes[3];
        const int length = utf8_of_unit(d.word[i], bytes);
        put(line, reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    }
}

const char* class_of(const Diagnostic& d, int index) {
    uint8_t unit = index < d.char_count ? d.chars[index].unit : 0;
    return class_display_name(char_class(unit));
}

void put_class(Line& line, const Diagnostic& d, int index) { put(line, class_of(d, index)); }

// The plain message, without "Error at ...: " and without the line feed.
void put_plain_message(Line& line, const Diagnostic& d) {
    const RuleRow& row = row_of(d.rule);
    if (row.lead >= 0) put_class(line, d, row.lead);
    put(line, row.text);
    if (row.trail >= 0) put_class(line, d, row.trail);
}

// The plain message followed by the characters involved.
void put_message(Line& line, const Diagnostic& d) {
    put_plain_message(line, d);
    const RuleRow& row = row_of(d.rule);
    if (row.chars == CHARS_BYTES) {
        if (d.byte_count == 0) return;
        put(line, d.byte_count == 1 ? " (byte" : " (bytes");
        for (int i = 0; i < d.byte_count; ++i) {
            put(line, " 0x");
            put_hex(line, d.bytes[i], 2);
        }
        put_char(line, ')');
        return;
    }
    if (d.char_count == 0) return;
    put(line, " (");
    switch (row.chars) {
        case CHARS_ALONE: put_character(line, d.chars[0]); break;
        case CHARS_AFTER:
            put_character(line, d.chars[0]);
            if (d.char_count > 1) {
                put(line, " after ");
                put_character(line, d.chars[1]);
            }
            break;
        case CHARS_REPLACED:
            put_characters(line, d, 1, ", ");
            if (d.char_count > 1) put(line, " replaced by ");
            put_character(line, d.chars[0]);
            break;
        case CHARS_TWICE:
            put_character(line, d.chars[0]);
            put(line, " typed twice");
            if (d.char_count > 1) {
                put(line, ", written as ");
                put_character(line, d.chars[1]);
            }
            break;
        case CHARS_MERGED:
            for (int i = 1; i + 1 < d.char_count; ++i) {
                if (i > 1) put(line, ", ");
                put_character(line, d.chars[i]);
            }
            if (d.char_count > 1) put(line, " written as ");
            put_character(line, d.chars[d.char_count - 1]);
            break;
        case CHARS_DROPPED:
        case CHARS_BYTES:
            put_characters(line, d, 0, ", ");
            put(line, " dropped");
            break;
        case CHARS_IN_WORD:
            put_character(line, d.chars[0]);
            if (d.word_length > 0) {
                put(line, ", in \"");
                put_word(line, d);
                put_char(line, '"');
            }
            break;
    }
    put_char(line, ')');
}

// Each format's --format name and what it needs the stages to count, in
// the order of ReportFormat.
struct FormatRow {
    ReportFormat format;
    const char* name;
    int byte_positions;
};
constexpr FormatRow format_rows[] = {
    {FORMAT_PLAIN,  "plain",  0},  // column and line as the stage counts them
    {FORMAT_GNU,    "gnu",    1},  // --columns byte
    {FORMAT_JSONL,  "jsonl",  1},  // offset
    {FORMAT_GITHUB, "github", 1},  // --columns byte
};
constexpr bool format_rows_in_order() {
    for (size_t i = 0; i < std::size(format_rows); ++i)
        if (format_rows[i].format != static_cast<ReportFormat>(i)) return false;
    return true;
}
static_assert(format_rows_in_order(), "one row per format, in the order of ReportFormat");

}  // namespace

int format_needs_byte_positions(ReportFormat format) {
    const size_t row = static_cast<size_t>(format);
    return row < std::size(format_rows) ? format_rows[row].byte_positions : 1;
}

int format_named(const char* name, ReportFormat& format) {
    for (const FormatRow& row : format_rows) {
        if (strcmp(name, row.name) == 0) {
            format = row.format;
            return 1;
        }
    }
    return 0;
}

namespace {

// A position from 0 as the formats count it: from 1.
int64_t reported_column(const Diagnostic& d, const ReportStyle& style) {
    return 1 + (style.columns == COLUMNS_BYTE ? d.file_byte_column : d.file_column);
}

// The length of the well-formed UTF-8 sequence at `bytes`, or 0.
size_t utf8_sequence_length(const unsigned char* bytes, size_t available) {
    uint32_t code_point;
    const int length = utf8_sequence_at(bytes, available, code_point);
    return length >= 2 ? static_cast<size_t>(length) : 0;
}

// A JSON string: quote and backslash escaped, control characters as
// \u00XX, well-formed UTF-8 as it is, and every other byte as \u00XX of
// its value (a path may hold any byte; JSON strings hold only Unicode).
void put_json_string(Line& line, const char* text, size_t length) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    put_char(line, '"');
    for (size_t i = 0; i < length;) {
        unsigned char b = bytes[i];
        if (b == '"' || b == '\\') {
            put_char(line, '\\');
            put_char(line, static_cast<char>(b));
            ++i;
        } else if (b < 0x20 || b == 0x7F) {
            put(line, "\\u00");
            put_hex(line, b, 2);
            ++i;
        } else if (b < 0x80) {
            put_char(line, static_cast<char>(b));
            ++i;
        } else if (size_t n = utf8_sequence_length(bytes + i, length - i); n > 0) {
            put(line, text + i, n);
            i += n;
        } else {
            put(line, "\\u00");
            put_hex(line, b, 2);
            ++i;
        }
    }
    put_char(line, '"');
}

// What the Actions runner unescapes: %25, %0D and %0A everywhere, and in
// the properties also %3A and %2C.
void put_github_escaped(Line& line, const char* text, size_t length, int property) {
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c == '%') put(line, "%25");
        else if (c == '\r') put(line, "%0D");
        else if (c == '\n') put(line, "%0A");
        else if (property && c == ':') put(line, "%3A");
        else if (property && c == ',') put(line, "%2C");
        else put_char(line, c);
    }
}

// The message is ASCII of bounded length (class names, fixed texts,
// character names); it is rendered once into a small buffer and escaped
// from there.
struct MessageText {
    char text[512];
    size_t length;
};

MessageText message_of(const Diagnostic& d) {
    MessageText m;
    Line line{m.text, sizeof m.text, 0};
    put_message(line, d);
    m.length = line.length < sizeof m.text ? line.length : sizeof m.text;
    return m;
}

void render_plain(Line& line, const Diagnostic& d) {
    put(line, "Error at ");
    put_number(line, d.column);
    put_char(line, ',');
    // The fix stages' plain reports have always counted lines from 0.
    put_number(line, d.stage == STAGE_FIX ? d.line - 1 : d.line);
    put(line, ": ");
    put_plain_message(line, d);
}

// The plain line straight into the block, for the run with many reports.
//
// Why this is fast: render_plain puts each piece through `put`, which
// measures the text (strlen), checks the room and copies a length known
// only then (a call of memcpy for every piece), five to seven pieces a
// line. Here the room is known to hold the longest plain line, so every
// piece is copied unchecked at a fixed size from a table padded to that
// size (the class names to 32 bytes, the rules' texts to 64: one or two
// vector moves each, whatever the piece's length), and the two numbers are
// written forward at their measured width. Callgrind, a check of 8 MiB of
// the dense mistyped text of bench/throughput.sh (145,000 reports): see
// the figure in render_plain_line_fast's header. The tests hold it against
// render_diagnostic's plain form, its plain twin, on every rule, every pair
// of bytes and numbers of every width.
constexpr size_t class_text_room = 32;
constexpr size_t rule_text_room = 64;

struct PlainTexts {
    char class_name[char_class_count][class_text_room];
    uint8_t class_length[char_class_count];
    char rule_text[diagnostic_rule_count][rule_text_room];
    uint8_t rule_length[diagnostic_rule_count];
    int usable;  // every text fits its room; otherwise only render_plain is used
};

PlainTexts make_plain_texts() {
    PlainTexts texts{};
    texts.usable = 1;
    for (int c = 0; c < char_class_count; ++c) {
        const char* name = class_display_name(c);
        const size_t length = strlen(name);
        if (length >= class_text_room) texts.usable = 0;
        memcpy(texts.class_name[c], name, std::min(length, class_text_room));
        texts.class_length[c] = static_cast<uint8_t>(std::min(length, class_text_room));
    }
    for (int r = 0; r < diagnostic_rule_count; ++r) {
        const size_t length = strlen(rule_table[r].text);
        if (length >= rule_text_room) texts.usable = 0;
        memcpy(texts.rule_text[r], rule_table[r].text, std::min(length, rule_text_room));
        texts.rule_length[r] = static_cast<uint8_t>(std::min(length, rule_text_room));
    }
    return texts;
}

// Made before main: the names and texts it copies are constants.
const PlainTexts plain_text_table = make_plain_texts();


// Sixteen bytes anywhere, moved as one.
typedef char Bytes16 __attribute__((vector_size(16), aligned(1), may_alias));

// `room` bytes (a multiple of sixteen) from `from` to `out`, sixteen at a
// time: the vector moves a memcpy of that size becomes, which
// AddressSanitizer checks in line, where it checks a memcpy by a call.
inline void copy_padded(char* out, const char* from, size_t room) {
    for (size_t i = 0; i < room; i += 16)
        *reinterpret_cast<Bytes16*>(out + i) = *reinterpret_cast<const Bytes16*>(from + i);
}

inline char* write_class(char* out, const PlainTexts& texts, const Diagnostic& d, int index) {
    const uint8_t unit = index < d.char_count ? d.chars[index].unit : 0;
    const CharClass cls = char_class(unit);
    copy_padded(out, texts.class_name[cls], class_text_room);
    return out + texts.class_length[cls];
}

// A byte that would end the line or go unseen on a terminal.
int is_control(unsigned char b) { return b < 0x20 || b == 0x7F; }

void put_gnu_name(Line& line, const char* name) {
    const size_t length = strlen(name);
    size_t i = 0;
    while (i < length && !is_control(static_cast<unsigned char>(name[i]))) ++i;
    if (i == length) {
        put(line, name, length);
        return;
    }
    for (i = 0; i < length; ++i) {
        const unsigned char b = static_cast<unsigned char>(name[i]);
        if (b == '\\') {
            put(line, "\\\\");
        } else if (b == '\n') {
            put(line, "\\n");
        } else if (b == '\t') {
            put(line, "\\t");
        } else if (is_control(b)) {
            put(line, "\\x");
            put_hex(line, b, 2);
        } else {
            put_char(line, static_cast<char>(b));
        }
    }
}

void render_gnu(Line& line, const Diagnostic& d, const ReportStyle& style, const char* file) {
    put_gnu_name(line, file);
    put_char(line, ':');
    put_number(line, d.file_line);
    put_char(line, ':');
    put_number(line, reported_column(d, style));
    put(line, ": ");
    put(line, severity_name(diagnostic_severity(d)));
    put(line, ": ");
    put_message(line, d);
    put(line, " [");
    put(line, rule_name(d.rule));
    put_char(line, ']');
}

void render_jsonl(Line& line, const Diagnostic& d, const ReportStyle& style, const char* file) {
    const RuleRow& row = row_of(d.rule);
    put(line, "{\"file\":");
    put_json_string(line, file, strlen(file));
    put(line, ",\"line\":");
    put_number(line, d.file_line);
    put(line, ",\"column\":");
    put_number(line, reported_column(d, style));
    put(line, ",\"offset\":");
    put_number(line, d.offset);
    put(line, ",\"severity\":\"");
    put(line, severity_name(diagnostic_severity(d)));
    put(line, "\",\"rule\":\"");
    put(line, row.name);
    put(line, "\",\"message\":");
    MessageText m = message_of(d);
    put_json_string(line, m.text, m.length);
    const DiagnosticClasses classes = diagnostic_classes(d);
    if (classes.own != nullptr) {
        put(line, ",\"class\":\"");
        put(line, classes.own);
        put_char(line, '"');
    }
    if (classes.previous != nullptr) {
        put(line, ",\"previous_class\":\"");
        put(line, classes.previous);
        put_char(line, '"');
    }
    put_char(line, '}');
}

void render_github(Line& line, const Diagnostic& d, const ReportStyle& style, const char* file) {
    static const char* const commands[3] = {"::error", "::warning", "::notice"};
    put(line, commands[diagnostic_severity(d)]);
    put(line, " file=");
    put_github_escaped(line, file, strlen(file), 1);
    put(line, ",line=");
    put_number(line, d.file_line);
    put(line, ",col=");
    put_number(line, reported_column(d, style));
    put(line, ",title=glyphsort ");
    const char* name = rule_name(d.rule);
    put_github_escaped(line, name, strlen(name), 1);
    put(line, "::");
    MessageText m = message_of(d);
    put_github_escaped(line, m.text, m.length, 0);
}

}  // namespace

size_t render_message(const Diagnostic& diagnostic, char* buffer, size_t capacity) {
    Line line{buffer, capacity, 0};
    put_message(line, diagnostic);
    return line.length;
}

size_t render_gnu_name(const char* name, char* buffer, size_t capacity) {
    Line line{buffer, capacity, 0};
    put_gnu_name(line, name);
    return line.length;
}

const char* rule_name(DiagnosticRule rule) { return row_of(rule).name; }

// The classes the plain message names: the character's own, and for a
// rejected pair the one before it.
DiagnosticClasses diagnostic_classes(const Diagnostic& diagnostic) {
    const RuleRow& row = row_of(diagnostic.rule);
    const int own = row.trail >= 0 ? row.trail : row.lead;
    DiagnosticClasses classes;
    classes.own = own >= 0 ? class_of(diagnostic, own) : nullptr;
    classes.previous = row.trail >= 0 && row.lead >= 0 ? class_of(diagnostic, row.lead) : nullptr;
    return classes;
}

Severity diagnostic_severity(const Diagnostic& diagnostic) { return row_of(diagnostic.rule).severity; }

const char* severity_name(Severity severity) {
    return severity >= 0 && severity < 3 ? severity_names[severity] : severity_names[0];
}

size_t render_plain_line_fast(const Diagnostic& d, char* buffer) {
    const PlainTexts& texts = plain_text_table;
    const RuleRow& row = row_of(d.rule);
    const int rule = static_cast<int>(&row - rule_table);
    char* out = buffer;
    static const char prefix[16] = "Error at ";
    copy_padded(out, prefix, sizeof prefix);
    out = write_number(out + 9, d.column);
    *out++ = ',';
    // The fix stages' plain reports have always counted lines from 0.
    out = write_number(out, d.stage == STAGE_FIX ? d.line - 1 : d.line);
    out[0] = ':';
    out[1] = ' ';
    out += 2;
    if (row.lead >= 0) out = write_class(out, texts, d, row.lead);
    copy_padded(out, texts.rule_text[rule], rule_text_room);
    out += texts.rule_length[rule];
    if (row.trail >= 0) out = write_class(out, texts, d, row.trail);
    *out++ = '\n';
    return static_cast<size_t>(out - buffer);
}

int render_plain_line_fast_usable() { return plain_text_table.usable; }

size_t render_diagnostic(const Diagnostic& diagnostic, const ReportStyle& style, const char* file, char* buffer,
                         size_t capacity) {
    Line line{buffer, capacity, 0};
    switch (style.format) {
        case FORMAT_GNU: render_gnu(line, diagnostic, style, file); break;
        case FORMAT_JSONL: render_jsonl(line, diagnostic, style, file); break;
        case FORMAT_GITHUB: render_github(line, diagnostic, style, file); break;
        case FORMAT_PLAIN:
        default: render_plain(line, diagnostic); break;
    }
    put_char(line, '\n');
    return line.length;
}

namespace {

// Every line but one naming a very long path is shorter than this.
constexpr size_t usual_line_limit = 2048;
static_assert(usual_line_limit >= plain_line_fast_room, "the block's room holds the longest plain line");

// The line goes into the block, rendered in place; one longer than the
// room behind the usual limit is rendered again at its own size and
// written after what the block holds.
void report_to_block(Reporter& reporter, ReportBlock& block, const Diagnostic& diagnostic) {
    const char* file = diagnostic_file(reporter, diagnostic);
    char* const room = report_block_room(block, usual_line_limit);
    if (room != nullptr && reporter.style.format == FORMAT_PLAIN && render_plain_line_fast_usable()) {
        report_block_commit(block, render_plain_line_fast(diagnostic, room));
        if (block.failed) reporter.write_failed = 1;
        return;
    }
    if (room != nullptr) {
        const size_t free = static_cast<size_t>(block.capacity - block.length);
        const size_t length = render_diagnostic(diagnostic, reporter.style, file, room, free);
        if (length <= free) {
            report_block_commit(block, length);
            if (block.failed) reporter.write_failed = 1;
            return;
        }
    }
    if (block.failed) {
        reporter.write_failed = 1;
        return;
    }
    const size_t length = render_diagnostic(diagnostic, reporter.style, file, nullptr, 0);
    char* const text = static_cast<char*>(malloc(length));
    if (text == nullptr) {
        reporter.write_failed = 1;
        return;
    }
    render_diagnostic(diagnostic, reporter.style, file, text, length);
    if (!report_block_write_long(block, text, length)) reporter.write_failed = 1;
    free(text);
}

}  // namespace

void report_each(Reporter& reporter, const Diagnostic* diagnostics, size_t count) {
    // The plain lines of a block, rendered in place one after another; a
    // record that needs anything more goes the whole way.
    ReportBlock* const block = reporter.block;
    const int in_place = block != nullptr && reporter.style.format == FORMAT_PLAIN && render_plain_line_fast_usable() &&
                         reporter.sink == nullptr && reporter.line_one_chars_skipped == 0;
    for (size_t k = 0; k < count; ++k) {
        const Diagnostic& diagnostic = diagnostics[k];
        char* const room = in_place && !reporter.write_failed ? report_block_room(*block, usual_line_limit) : nullptr;
        if (room == nullptr) {
            report(reporter, diagnostic);
            continue;
        }
        reporter.reports += 1;
        reporter.by_severity[diagnostic_severity(diagnostic)] += 1;
        report_block_commit(*block, render_plain_line_fast(diagnostic, room));
        if (block->failed) reporter.write_failed = 1;
    }
}

int report_flush(Reporter& reporter) {
    if (reporter.block == nullptr || reporter.write_failed) return !reporter.write_failed;
    if (!report_block_flush(*reporter.block)) reporter.write_failed = 1;
    return !reporter.write_failed;
}

namespace {

// A report on line 1 after a byte order mark: its file columns moved back
// over the mark. Apart, as report_to_stream is, so that report itself
// keeps no record on its stack (AddressSanitizer would poison and clear it
// on every report).
__attribute__((noinline)) void report_past_mark(Reporter& reporter, const Diagnostic& diagnostic) {
    Diagnostic moved = diagnostic;
    moved.file_column = std::max<int64_t>(0, moved.file_column - reporter.line_one_chars_skipped);
    moved.file_byte_column = std::max<int64_t>(0, moved.file_byte_column - reporter.line_one_bytes_skipped);
    const int64_t chars = reporter.line_one_chars_skipped, bytes = reporter.line_one_bytes_skipped;
    reporter.line_one_chars_skipped = reporter.line_one_bytes_skipped = 0;
    report(reporter, moved);
    reporter.line_one_chars_skipped = chars;
    reporter.line_one_bytes_skipped = bytes;
}

// The line written to the reporter's stream.
__attribute__((noinline)) void report_to_stream(Reporter& reporter, const Diagnostic& diagnostic) {
    const char* file = diagnostic_file(reporter, diagnostic);
    // Every line but one naming a very long path fits here; such a line is
    // rendered again into a buffer of its size.
    char small[2048];
    size_t length = render_diagnostic(diagnostic, reporter.style, file, small, sizeof small);
    char* text = small;
    if (length > sizeof small) {
        text = static_cast<char*>(malloc(length));
        if (text == nullptr) {
            reporter.write_failed = 1;
            return;
        }
        render_diagnostic(diagnostic, reporter.style, file, text, length);
    }
    if (fwrite(text, 1, length, reporter.stream) != length || ferror(reporter.stream)) reporter.write_failed = 1;
    if (text != small) free(text);
}

}  // namespace

// Kept out of line: the stages inline their per-byte paths whole, and a
// report is rare next to the bytes.
__attribute__((noinline)) void report(Reporter& reporter, const Diagnostic& diagnostic) {
    if (diagnostic.file_line == 1 && reporter.line_one_chars_skipped != 0) {
        report_past_mark(reporter, diagnostic);
        return;
    }
    reporter.reports += 1;
    reporter.by_severity[diagnostic_severity(diagnostic)] += 1;
    if (reporter.sink != nullptr) {
        if (reporter.sink_count < reporter.sink_capacity)
            reporter.sink[reporter.sink_count++] = diagnostic;
        else
            reporter.sink_lost += 1;
    }
    if (reporter.stream == nullptr && reporter.block == nullptr) return;
    // Once a line could not be written, no later line is: what was written
    // is then the report up to the failure, without gaps.
    if (reporter.block != nullptr) {
        if (reporter.write_failed || reporter.block->failed)
            reporter.write_failed = 1;
        else
            report_to_block(reporter, *reporter.block, diagnostic);
        return;
    }
    if (reporter.write_failed || ferror(reporter.stream)) {
        reporter.write_failed = 1;
        return;
    }
    report_to_stream(reporter, diagnostic);
}

namespace {

// Whether git quotes a path for this byte: a control byte, the double
// quote, the backslash, a byte from 0x80.
int needs_git_escape(unsigned char b) { return b < 0x20 || b == 0x7F || b == '"' || b == '\\' || b >= 0x80; }

// A path as git writes it in a diff: as it is, or, when it holds a byte
// that needs it, in double quotes with C escapes (\t, \", \\, octal),
// which git apply and patch read back.
void put_git_quoted_name(Line& line, const char* name) {
    const size_t length = strlen(name);
    int any = 0;
    for (size_t i = 0; i < length; ++i) any |= needs_git_escape(static_cast<unsigned char>(name[i]));
    if (!any) {
        put(line, name, length);
        return;
    }
    static const char letters[] = "abtnvfr";  // \a (7) to \r (13)
    put_char(line, '"');
    for (size_t i = 0; i < length; ++i) {
        const unsigned char b = static_cast<unsigned char>(name[i]);
        if (!needs_git_escape(b)) {
            put_char(line, static_cast<char>(b));
        } else if (b >= 7 && b <= 13) {
            put_char(line, '\\');
            put_char(line, letters[b - 7]);
        } else if (b == '"' || b == '\\') {
            put_char(line, '\\');
            put_char(line, static_cast<char>(b));
        } else {
            const char octal[4] = {'\\', static_cast<char>('0' + (b >> 6)), static_cast<char>('0' + ((b >> 3) & 7)),
                                   static_cast<char>('0' + (b & 7))};
            put(line, octal, 4);
        }
    }
    put_char(line, '"');
}

void put_count(Line& line, int64_t count, const char* one, const char* many) {
    put_number(line, count);
    put_char(line, ' ');
    put(line, count == 1 ? one : many);
}

}  // namespace

size_t render_git_quoted_name(const char* name, char* buffer, size_t capacity) {
    Line line{buffer, capacity, 0};
    put_git_quoted_name(line, name);
    return line.length;
}

size_t render_failure(const ReportStyle& style, const char* file, const char* plain_text, const char* reason,
                      char* buffer, size_t capacity) {
    Line line{buffer, capacity, 0};
    switch (style.format) {
        case FORMAT_GNU:
            put(line, "glyphsort: ");
            put_gnu_name(line, file);
            put(line, ": ");
            put(line, reason);
            put_char(line, '\n');
            break;
        case FORMAT_JSONL:
            put(line, "{\"file\":");
            put_json_string(line, file, strlen(file));
            put(line, ",\"severity\":\"fatal\",\"message\":");
            put_json_string(line, reason, strlen(reason));
            put(line, "}\n");
            break;
        case FORMAT_GITHUB:
            put(line, "::error file=");
            put_github_escaped(line, file, strlen(file), 1);
            put(line, ",title=glyphsort::");
            put_github_escaped(line, reason, strlen(reason), 0);
            put_char(line, '\n');
            break;
        case FORMAT_PLAIN:
        default: put(line, plain_text); break;
    }
    return line.length;
}

size_t render_would_fix(ReportFormat format, const char* file, char* buffer, size_t capacity) {
    Line line{buffer, capacity, 0};
    if (format == FORMAT_JSONL) {
        put(line, "{\"type\":\"would-fix\",\"file\":");
        put_json_string(line, file, strlen(file));
        put_char(line, '}');
    } else if (format == FORMAT_GITHUB) {
        put(line, "::warning file=");
        put_github_escaped(line, file, strlen(file), 1);
        put(line, ",title=glyphsort::would fix ");
        put_github_escaped(line, file, strlen(file), 0);
    } else {
        put(line, "would fix ");
        put_gnu_name(line, file);
    }
    put_char(line, '\n');
    return line.length;
}

namespace {

// The counts of a summary, in the order every form gives them: the name in
// a jsonl record and the name in the step summary's table.
struct SummaryCount {
    const char* jsonl_name;
    const char* table_name;
};
constexpr SummaryCount summary_counts[] = {
    {"errors",   "errors"},
    {"warnings", "warnings"},
    {"notes",    "notes"},
    {"files",    "files checked"},
    {"changed",  "changed"},
    {"skipped",  "skipped"},
    {"failed",   "failed"},
};
constexpr int summary_count_total = static_cast<int>(sizeof summary_counts / sizeof summary_counts[0]);

// The values of the counts, in the rows' order.
void summary_values(const RunCounts& counts, int64_t* values) {
    const int64_t in_order[] = {counts.errors,  counts.warnings, counts.notes, counts.files,
                                counts.changed, counts.skipped,  counts.failed};
    static_assert(sizeof in_order / sizeof in_order[0] == summary_count_total);
    for (int k = 0; k < summary_count_total; ++k) values[k] = in_order[k];
}

}  // namespace

size_t render_summary(ReportFormat format, const RunCounts& counts, char* buffer, size_t capacity) {
    Line line{buffer, capacity, 0};
    if (format == FORMAT_JSONL) {
        int64_t values[summary_count_total];
        summary_values(counts, values);
        put(line, "{\"type\":\"summary\"");
        for (int k = 0; k < summary_count_total; ++k) {
            put(line, ",\"");
            put(line, summary_counts[k].jsonl_name);
            put(line, "\":");
            put_number(line, values[k]);
        }
        put(line, "}\n");
        return line.length;
    }
    put(line, format == FORMAT_GITHUB ? "::notice title=glyphsort summary::" : "glyphsort: ");
    put_count(line, counts.errors, "error", "errors");
    put(line, ", ");
    put_count(line, counts.warnings, "warning", "warnings");
    put(line, ", ");
    put_count(line, counts.notes, "note", "notes");
    put(line, "; ");
    put_count(line, counts.files, "file checked", "files checked");
    put(line, ", ");
    put_number(line, counts.changed);
    put(line, " changed, ");
    put_number(line, counts.skipped);
    put(line, " skipped, ");
    put_number(line, counts.failed);
    put(line, " failed\n");
    return line.length;
}

size_t render_step_summary(const RunCounts& counts, char* buffer, size_t capacity) {
    Line line{buffer, capacity, 0};
    int64_t values[summary_count_total];
    summary_values(counts, values);
    put(line, "### glyphsort\n\n| | count |\n|---|---|\n");
    for (int k = 0; k < summary_count_total; ++k) {
        put(line, "| ");
        put(line, summary_counts[k].table_name);
        put(line, " | ");
        put_number(line, values[k]);
        put(line, " |\n");
    }
    put_char(line, '\n');
    return line.length;
}

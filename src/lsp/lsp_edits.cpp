#include "lsp_edits.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "char_class.h"
#include "tis_unicode.h"
#include "lsp_text.h"

namespace {

uint32_t code_point_at(const std::string& text, size_t at, size_t length) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text.data()) + at;
    if (length == 1) return b[0];
    if (length == 2) return (b[0] & 0x1Fu) << 6 | (b[1] & 0x3Fu);
    if (length == 3) return (b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu);
    return (b[0] & 0x07u) << 18 | (b[1] & 0x3Fu) << 12 | (b[2] & 0x3Fu) << 6 | (b[3] & 0x3Fu);
}

// The class that a Thai character's TIS-620 byte has; NON for the rest.
CharClass class_of(uint32_t c) {
    if (is_tis_thai(c)) return char_class(tis_unit_of(c));
    return c < 0x80 ? char_class(static_cast<uint8_t>(c)) : NON;
}

// A cell's base: what -k never moves, drops or changes.
int is_base(uint32_t c) {
    if (is_zero_width(c)) return 0;
    const CharClass k = class_of(c);
    return k == CTRL || k == NON || k == CONS || k == FV3;
}

// The offset of the next base at or after `at` in text[at, end), or `end`.
size_t next_base(const std::string& text, size_t at, size_t end) {
    while (at < end) {
        const size_t length = utf8_char_length(text, at);
        if (is_base(code_point_at(text, at, length))) return at;
        at += length;
    }
    return end;
}

// Where the next cell begins in text[start, end) after a consonant's
// marks: at the first leading vowel, or at `end`.
size_t next_cell_start(const std::string& text, size_t start, size_t end) {
    size_t at = start;
    while (at < end) {
        const size_t length = utf8_char_length(text, at);
        if (class_of(code_point_at(text, at, length)) == LV) break;
        at += length;
    }
    return at;
}

// Moves `a` and `b` (at the same place of the two texts, just after a
// base or at the start) over what the two texts have in common, to just
// after the last base before the first difference: every cell before it is
// the same in both, so no edit lies there. Most of a text is already in
// order, and this is how the walk goes over it at the speed of a compare.
void skip_common(const std::string& original, const std::string& fixed, size_t& a, size_t& b,
                 int& after_consonant) {
    const size_t most = std::min(original.size() - a, fixed.size() - b);
    const char* const x = original.data() + a;
    const char* const y = fixed.data() + b;
    size_t same = 0;
    while (same + 8 <= most && memcmp(x + same, y + same, 8) == 0) same += 8;
    while (same < most && x[same] == y[same]) ++same;
    // The last base that ends at or before the first difference: a cell
    // is a few characters, so it is looked for among the last few dozen.
    size_t at = a + same;
    for (int looked = 0; at > a && looked < 64; ++looked) {
        const size_t before = utf8_previous_char(original, at);
        if (before < a) break;
        const size_t length = at - before;
        const uint32_t c = code_point_at(original, before, length);
        if (is_base(c) && utf8_char_length(original, before) == length) {
            after_consonant = class_of(c) == CONS;
            b += at - a;
            a = at;
            return;
        }
        at = before;
    }
}

// An edit with where its replacement lies in the fixed text.
struct SpanEdit {
    size_t a0, a1;  // in the original
    size_t b0, b1;  // in the fixed text
};

// Cuts `e` down to the characters between the common beginning and the
// common end of what it replaces and what replaces it; yields 0 when
// nothing is left.
int cut_down(const std::string& original, const std::string& fixed, SpanEdit& e) {
    if (e.a1 - e.a0 == e.b1 - e.b0 && memcmp(original.data() + e.a0, fixed.data() + e.b0, e.a1 - e.a0) == 0)
        return 0;
    // Whole characters only: a common stretch ends at a character's end.
    while (e.a0 < e.a1 && e.b0 < e.b1) {
        const size_t length = utf8_char_length(original, e.a0);
        if (length > e.b1 - e.b0 || memcmp(original.data() + e.a0, fixed.data() + e.b0, length) != 0) break;
        e.a0 += length;
        e.b0 += length;
    }
    while (e.a1 > e.a0 && e.b1 > e.b0) {
        const size_t length = e.a1 - utf8_previous_char(original, e.a1);
        if (length > e.b1 - e.b0 || length > e.a1 - e.a0 ||
            memcmp(original.data() + e.a1 - length, fixed.data() + e.b1 - length, length) != 0)
            break;
        e.a1 -= length;
        e.b1 -= length;
    }
    return 1;
}

// One edit from original[a0, a1) to fixed[b0, b1), cut down.
void add_trimmed(const std::string& original, size_t a0, size_t a1, const std::string& fixed, size_t b0,
                 size_t b1, std::vector<SpanEdit>& edits) {
    SpanEdit e{a0, a1, b0, b1};
    if (cut_down(original, fixed, e)) edits.push_back(e);
}

}  // namespace

std::vector<ByteEdit> text_edits(const std::string& original, const std::string& fixed) {
    std::vector<ByteEdit> result;
    if (original == fixed) return result;
    std::vector<SpanEdit> edits;
    size_t a = 0, b = 0;
    int lined_up = 0;
    // After a consonant, what stands before the next base is its marks,
    // then from the first leading vowel on the next cell: two cells, two
    // edits. After any other base (or at the start) all of it belongs to the
    // next cell. Marks typed in front of a consonant, before or after its
    // leading vowels, move behind it: the edit in front of a consonant and
    // the edit of its marks are one.
    int after_consonant = 0;
    size_t joining = SIZE_MAX;  // the edit in front of a consonant, waiting for the edit of its marks
    for (;;) {
        if (joining == SIZE_MAX) skip_common(original, fixed, a, b, after_consonant);
        const size_t a_base = next_base(original, a, original.size());
        const size_t b_base = next_base(fixed, b, fixed.size());
        size_t marks_edit = SIZE_MAX;
        size_t front_edit = SIZE_MAX;
        if (a_base - a != b_base - b || memcmp(original.data() + a, fixed.data() + b, a_base - a) != 0) {
            const size_t a_next = after_consonant ? next_cell_start(original, a, a_base) : a;
            const size_t b_next = after_consonant ? next_cell_start(fixed, b, b_base) : b;
            const size_t before = edits.size();
            add_trimmed(original, a, a_next, fixed, b, b_next, edits);
            if (edits.size() > before) marks_edit = before;
            const size_t middle = edits.size();
            add_trimmed(original, a_next, a_base, fixed, b_next, b_base, edits);
            if (edits.size() > middle) front_edit = middle;
        }
        if (joining != SIZE_MAX && marks_edit != SIZE_MAX) {
            // One edit from the front's first difference to the marks' last,
            // cut down again: the two may end alike.
            edits[joining].a1 = edits[marks_edit].a1;
            edits[joining].b1 = edits[marks_edit].b1;
            cut_down(original, fixed, edits[joining]);
            edits.erase(edits.begin() + static_cast<std::ptrdiff_t>(marks_edit));
            if (front_edit != SIZE_MAX) --front_edit;
        }
        joining = SIZE_MAX;
        const int a_done = a_base == original.size();
        const int b_done = b_base == fixed.size();
        if (a_done && b_done) {
            lined_up = 1;
            break;
        }
        const size_t length = a_done ? 0 : utf8_char_length(original, a_base);
        if (a_done || b_done || length > fixed.size() - b_base ||
            memcmp(original.data() + a_base, fixed.data() + b_base, length) != 0)
            break;
        const int is_consonant = class_of(code_point_at(original, a_base, length)) == CONS;
        if (is_consonant) joining = front_edit;
        after_consonant = is_consonant;
        a = a_base + length;
        b = b_base + length;
    }
    if (!lined_up) {
        // The bases do not line up: one edit over all that differs.
        edits.clear();
        add_trimmed(original, 0, original.size(), fixed, 0, fixed.size(), edits);
    }
    for (const SpanEdit& e : edits) result.push_back(ByteEdit{e.a0, e.a1, fixed.substr(e.b0, e.b1 - e.b0)});
    return result;
}

std::string apply_edits(const std::string& text, const std::vector<ByteEdit>& edits) {
    std::string result;
    result.reserve(text.size());
    size_t at = 0;
    for (const ByteEdit& e : edits) {
        result.append(text, at, e.start - at);
        result += e.replacement;
        at = e.end;
    }
    result.append(text, at, std::string::npos);
    return result;
}

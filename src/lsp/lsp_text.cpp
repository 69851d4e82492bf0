#include "lsp_text.h"

#include <algorithm>

namespace {

int is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Whether a line starts at byte `at` (0 < at <= size): after a line feed,
// or after a carriage return that no line feed follows.
int starts_line(const std::string& text, size_t at) {
    const char before = text[at - 1];
    if (before == '\n') return 1;
    return before == '\r' && (at == text.size() || text[at] != '\n');
}

// The end of line `line`'s text, its line break left out.
size_t line_end(const LspText& doc, size_t line) {
    if (line + 1 >= doc.line_starts.size()) return doc.text.size();
    size_t end = doc.line_starts[line + 1];
    if (end > 0 && doc.text[end - 1] == '\n') --end;
    if (end > 0 && doc.text[end - 1] == '\r') --end;
    return end;
}

// How many units of `encoding` the character of `length` UTF-8 bytes takes.
int64_t units_of(size_t length, PositionEncoding encoding) {
    if (encoding == POSITIONS_UTF8) return static_cast<int64_t>(length);
    if (encoding == POSITIONS_UTF16) return length == 4 ? 2 : 1;
    return 1;
}

}  // namespace

size_t utf8_char_length(const std::string& text, size_t offset) {
    const unsigned char lead = static_cast<unsigned char>(text[offset]);
    const size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    size_t k = 1;
    while (k < length && offset + k < text.size() && is_continuation(static_cast<unsigned char>(text[offset + k])))
        ++k;
    return k;
}

size_t utf8_previous_char(const std::string& text, size_t offset) {
    size_t at = offset;
    while (at > 0) {
        --at;
        if (!is_continuation(static_cast<unsigned char>(text[at])) || offset - at == 4) break;
    }
    return at;
}

std::vector<size_t> text_line_starts(const std::string& text) {
    std::vector<size_t> starts{0};
    for (size_t at = 1; at <= text.size(); ++at)
        if (starts_line(text, at)) starts.push_back(at);
    return starts;
}

void text_set(LspText& doc, const std::string& text) {
    doc.text = text;
    doc.line_starts = text_line_starts(doc.text);
}

int64_t text_offset_of(const LspText& doc, const TextPosition& position, PositionEncoding encoding) {
    if (position.line < 0 || position.character < 0) return -1;
    if (static_cast<uint64_t>(position.line) >= doc.line_starts.size()) return -1;
    const size_t line = static_cast<size_t>(position.line);
    const size_t end = line_end(doc, line);
    size_t at = doc.line_starts[line];
    int64_t units = 0;
    while (at < end && units < position.character) {
        const size_t length = utf8_char_length(doc.text, at);
        units += units_of(length, encoding);
        at += length;
    }
    // Inside a character: between the two halves of a surrogate pair, or
    // between the bytes of one character.
    if (units > position.character) return -1;
    return static_cast<int64_t>(at);
}

TextPosition text_position_of(const LspText& doc, size_t offset, PositionEncoding encoding) {
    const auto after = std::upper_bound(doc.line_starts.begin(), doc.line_starts.end(), offset);
    const size_t line = static_cast<size_t>(after - doc.line_starts.begin()) - 1;
    size_t at = doc.line_starts[line];
    int64_t units = 0;
    if (encoding == POSITIONS_UTF8) {
        units = static_cast<int64_t>(offset - at);
    } else {
        for (; at < offset; ++at) {
            const unsigned char byte = static_cast<unsigned char>(doc.text[at]);
            // A character counts at its first byte; four-byte ones twice in UTF-16.
            if (!is_continuation(byte)) units += encoding == POSITIONS_UTF16 && byte >= 0xF0 ? 2 : 1;
        }
    }
    return TextPosition{static_cast<int64_t>(line), units};
}

void text_replace(LspText& doc, size_t start, size_t end, const std::string& replacement) {
    doc.text.replace(start, end - start, replacement);
    std::vector<size_t>& starts = doc.line_starts;
    // A line start at `at` depends on the bytes at at-1 and at only: those
    // before `start` keep theirs, those after the old `end` move with the
    // text, and the ones from `start` to the end of the replacement are
    // looked at again.
    const auto first_changed = std::lower_bound(starts.begin() + 1, starts.end(), std::max<size_t>(start, 1));
    const auto first_kept = std::upper_bound(first_changed, starts.end(), end);
    std::vector<size_t> moved;
    const size_t look_to = start + replacement.size();
    for (size_t at = std::max<size_t>(start, 1); at <= look_to && at <= doc.text.size(); ++at)
        if (starts_line(doc.text, at)) moved.push_back(at);
    const int64_t shift = static_cast<int64_t>(replacement.size()) - static_cast<int64_t>(end - start);
    std::vector<size_t> tail(first_kept, starts.end());
    starts.erase(first_changed, starts.end());
    starts.insert(starts.end(), moved.begin(), moved.end());
    for (const size_t s : tail) {
        const size_t now = static_cast<size_t>(static_cast<int64_t>(s) + shift);
        if (now > look_to) starts.push_back(now);
    }
}

// A document as the language server holds it: its UTF-8 text and where its
// lines start, and positions in it as an editor counts them (a line, and a
// column in UTF-8 bytes, UTF-16 code units or code points).
//
// Lines end at a line feed, a carriage return, or the two together, as the
// editors count them; the text itself is checked as the command checks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum PositionEncoding : int32_t {
    POSITIONS_UTF16 = 0,  // what every client understands
    POSITIONS_UTF8 = 1,
    POSITIONS_UTF32 = 2,
};

struct TextPosition {
    int64_t line;
    int64_t character;
};

struct LspText {
    std::string text;
    std::vector<size_t> line_starts;  // byte offsets; the first is 0
};

// Sets the text and works out its lines.
void text_set(LspText& doc, const std::string& text);

// Every line start of `text`, looked for from the first byte: the plain twin
// that the tests hold the piecewise update of text_replace against.
std::vector<size_t> text_line_starts(const std::string& text);

// The byte offset of `position`, or -1 when it lies outside the text: past
// the last line, or inside a character. A column past the end of its line
// stands for the line's end (line break excluded).
int64_t text_offset_of(const LspText& doc, const TextPosition& position, PositionEncoding encoding);

// The position of byte `offset`, which begins a character (or is the end).
TextPosition text_position_of(const LspText& doc, size_t offset, PositionEncoding encoding);

// Replaces bytes [start, end) with `replacement` and moves the line starts
// over it, looking again only at the lines it touched.
void text_replace(LspText& doc, size_t start, size_t end, const std::string& replacement);

// The length of the UTF-8 character that begins at `offset` (1 for a byte
// that begins none), and the offset of the character before `offset`.
size_t utf8_char_length(const std::string& text, size_t offset);
size_t utf8_previous_char(const std::string& text, size_t offset);

// The one rule of a UTF-8 sequence: what its lead byte says of its length
// and of the range its first continuation byte must lie in (every later
// continuation byte lies in 0x80..0xBF). The decoder, the writer and the
// JSON escaper all read it here.
#pragma once

#include <cstddef>
#include <cstdint>

struct Utf8Lead {
    uint8_t length;  // bytes of the whole sequence; 1 for ASCII, 0 for a byte that begins none
    uint8_t low;     // the range of the first continuation byte
    uint8_t high;
};

struct Utf8LeadRange {
    uint8_t first;
    uint8_t last;
    Utf8Lead lead;
};

// Lead bytes not listed (0x80..0xC1, 0xF5..0xFF) begin no sequence.
constexpr Utf8LeadRange utf8_lead_ranges[] = {
    {0x00, 0x7F, {1, 0x00, 0x00}},
    {0xC2, 0xDF, {2, 0x80, 0xBF}},
    {0xE0, 0xE0, {3, 0xA0, 0xBF}},  // no overlong forms
    {0xE1, 0xEC, {3, 0x80, 0xBF}},
    {0xED, 0xED, {3, 0x80, 0x9F}},  // no surrogates
    {0xEE, 0xEF, {3, 0x80, 0xBF}},
    {0xF0, 0xF0, {4, 0x90, 0xBF}},  // no overlong forms
    {0xF1, 0xF3, {4, 0x80, 0xBF}},
    {0xF4, 0xF4, {4, 0x80, 0x8F}},  // nothing above U+10FFFF
};

struct Utf8LeadTable {
    Utf8Lead of[256];
};

constexpr Utf8LeadTable make_utf8_lead_table() {
    Utf8LeadTable table{};
    for (const Utf8LeadRange& range : utf8_lead_ranges)
        for (int byte = range.first; byte <= range.last; ++byte) table.of[byte] = range.lead;
    return table;
}

constexpr Utf8LeadTable utf8_leads = make_utf8_lead_table();

// The length of the whole well-formed sequence at the start of `bytes`
// [0, n), 1 for ASCII, and its code point; 0 for anything else (an
// ill-formed part, a sequence cut by the end).
inline int utf8_sequence_at(const uint8_t* bytes, size_t n, uint32_t& code_point) {
    const Utf8Lead lead = utf8_leads.of[bytes[0]];
    if (lead.length == 0 || lead.length > n) return 0;
    if (lead.length == 1) {
        code_point = bytes[0];
        return 1;
    }
    code_point = bytes[0] & (0x7Fu >> lead.length);
    uint8_t low = lead.low, high = lead.high;
    for (int i = 1; i < lead.length; ++i) {
        if (bytes[i] < low || bytes[i] > high) return 0;
        low = 0x80;
        high = 0xBF;
        code_point = (code_point << 6) | (bytes[i] & 0x3Fu);
    }
    return lead.length;
}

// Whether `next` would go on the sequence begun by `part` [0, length), a
// part that is not yet whole: written next to it, the two would read as
// one.
inline bool utf8_goes_on(const uint8_t* part, size_t length, uint8_t next) {
    if (length == 0) return false;
    const Utf8Lead lead = utf8_leads.of[part[0]];
    if (lead.length <= length) return false;
    for (size_t i = 1; i < length; ++i) {
        const uint8_t low = i == 1 ? lead.low : 0x80, high = i == 1 ? lead.high : 0xBF;
        if (part[i] < low || part[i] > high) return false;
    }
    const uint8_t low = length == 1 ? lead.low : 0x80, high = length == 1 ? lead.high : 0xBF;
    return next >= low && next <= high;
}

#include "word_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "char_class.h"
#include "tis_unicode.h"

namespace {

// Whether `bytes` are well-formed UTF-8 throughout (no overlong forms, no
// surrogates, nothing past U+10FFFF).
int is_well_formed_utf8(const uint8_t* bytes, size_t size) {
    size_t i = 0;
    while (i < size) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t low = 0;
        uint32_t value = 0;
        if (b >= 0xC2 && b <= 0xDF) length = 2, low = 0x80, value = b & 0x1F;
        else if (b >= 0xE0 && b <= 0xEF) length = 3, low = 0x800, value = b & 0x0F;
        else if (b >= 0xF0 && b <= 0xF4) length = 4, low = 0x10000, value = b & 0x07;
        else return 0;
        if (i + length > size) return 0;
        for (size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return 0;
            value = value << 6 | (bytes[i + k] & 0x3F);
        }
        if (value < low || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
        i += length;
    }
    return 1;
}

// A Thai letter or mark, the units a word may hold: every Thai character
// but the digits and signs, which are not letters of words.
int is_word_unit(uint8_t unit) {
    const CharClass cls = char_class(unit);
    return unit >= 0xA1 && cls != CTRL && cls != NON;
}

int grow(WordList& list, size_t more_text) {
    if (list.text_size + more_text > list.text_capacity) {
        size_t capacity = list.text_capacity == 0 ? 1 << 16 : list.text_capacity * 2;
        while (capacity < list.text_size + more_text) capacity *= 2;
        uint8_t* text = static_cast<uint8_t*>(realloc(list.text, capacity));
        if (text == nullptr) return 0;
        list.text = text;
        list.text_capacity = capacity;
    }
    if (list.count == list.capacity) {
        const size_t capacity = list.capacity == 0 ? 4096 : list.capacity * 2;
        uint32_t* starts = static_cast<uint32_t*>(realloc(list.starts, capacity * sizeof(uint32_t)));
        if (starts == nullptr) return 0;
        list.starts = starts;
        uint8_t* lengths = static_cast<uint8_t*>(realloc(list.lengths, capacity));
        if (lengths == nullptr) return 0;
        list.lengths = lengths;
        list.capacity = capacity;
    }
    return 1;
}

int is_blank(uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\f' || b == '\v'; }

int is_count_line(const uint8_t* line, size_t length) {
    size_t digits = 0;
    for (size_t i = 0; i < length; ++i) {
        if (line[i] >= '0' && line[i] <= '9') ++digits;
        else if (!is_blank(line[i])) return 0;
    }
    return digits > 0;
}

// Turns one line into a word of TIS-620 units in `word`; yields its length,
// or 0 when the line holds no word to keep.
size_t line_word(const uint8_t* line, size_t length, int utf8, int hunspell, uint8_t* word) {
    size_t begin = 0;
    while (begin < length && is_blank(line[begin])) ++begin;
    if (begin < length && line[begin] == '#') return 0;
    size_t end = begin;
    while (end < length && !(hunspell && (line[end] == '/' || line[end] == '\t'))) ++end;
    while (end > begin && is_blank(line[end - 1])) --end;
    size_t count = 0;
    for (size_t i = begin; i < end;) {
        uint8_t unit = line[i];
        if (utf8) {
            // U+0E01..U+0E5B are the TIS-620 bytes 0xA1..0xFB; ASCII is
            // no word unit, nor is anything else.
            if (unit == 0xE0 && i + 2 < end && (line[i + 1] == 0xB8 || line[i + 1] == 0xB9)) {
                const uint32_t code_point = (static_cast<uint32_t>(line[i + 1] & 0x3F) << 6) | (line[i + 2] & 0x3Fu);
                if (!is_tis_thai(code_point)) return 0;
                unit = tis_unit_of(code_point);
                i += 3;
            } else {
                return 0;
            }
        } else {
            ++i;
        }
        if (!is_word_unit(unit) || count == word_length_limit) return 0;
        word[count++] = unit;
    }
    return count;
}

}  // namespace

WordListResult word_list_add_text(WordList& list, const uint8_t* bytes, size_t size) {
    size_t at = 0;
    // A byte order mark says UTF-8 and is no part of the first word.
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) at = 3;
    const int utf8 = is_well_formed_utf8(bytes + at, size - at);
    int first_line = 1;
    int hunspell = 0;
    uint8_t word[word_length_limit];
    while (at < size) {
        const uint8_t* line = bytes + at;
        const uint8_t* feed = static_cast<const uint8_t*>(memchr(line, '\n', size - at));
        const size_t length = feed != nullptr ? static_cast<size_t>(feed - line) : size - at;
        at += length + (feed != nullptr ? 1 : 0);
        if (first_line) {
            first_line = 0;
            if (is_count_line(line, length)) {
                hunspell = 1;
                continue;
            }
        }
        const size_t count = line_word(line, length, utf8, hunspell, word);
        if (count == 0) continue;
        if (!grow(list, count)) return WORDS_NO_MEMORY;
        list.starts[list.count] = static_cast<uint32_t>(list.text_size);
        list.lengths[list.count] = static_cast<uint8_t>(count);
        memcpy(list.text + list.text_size, word, count);
        list.text_size += count;
        list.units_total += count;
        list.count += 1;
    }
    return WORDS_OK;
}

WordListResult word_list_add_file(WordList& list, const char* path) {
    FILE* file = fopen(path, "rb");
    if (file == nullptr) return WORDS_CANNOT_OPEN;
    size_t capacity = 1 << 20;
    size_t size = 0;
    uint8_t* bytes = static_cast<uint8_t*>(malloc(capacity));
    WordListResult result = bytes != nullptr ? WORDS_OK : WORDS_NO_MEMORY;
    while (result == WORDS_OK) {
        if (size == capacity) {
            uint8_t* more = static_cast<uint8_t*>(realloc(bytes, capacity * 2));
            if (more == nullptr) {
                result = WORDS_NO_MEMORY;
                break;
            }
            bytes = more;
            capacity *= 2;
        }
        const size_t got = fread(bytes + size, 1, capacity - size, file);
        size += got;
        if (got == 0) {
            if (ferror(file)) result = WORDS_CANNOT_OPEN;
            break;
        }
    }
    fclose(file);
    if (result == WORDS_OK) result = word_list_add_text(list, bytes, size);
    free(bytes);
    return result;
}

namespace {

int compare_words(const WordList& list, size_t a, size_t b) {
    const size_t la = list.lengths[a];
    const size_t lb = list.lengths[b];
    const int c = memcmp(word_at(list, a), word_at(list, b), la < lb ? la : lb);
    if (c != 0) return c;
    return la < lb ? -1 : la > lb ? 1 : 0;
}

int compare_to(const WordList& list, size_t a, const uint8_t* units, size_t count) {
    const size_t la = list.lengths[a];
    const int c = memcmp(word_at(list, a), units, la < count ? la : count);
    if (c != 0) return c;
    return la < count ? -1 : la > count ? 1 : 0;
}

}  // namespace

WordListResult word_list_finish(WordList& list) {
    if (list.count == 0) return WORDS_OK;
    uint32_t* order = static_cast<uint32_t*>(malloc(list.count * sizeof(uint32_t)));
    uint32_t* starts = static_cast<uint32_t*>(malloc(list.count * sizeof(uint32_t)));
    uint8_t* lengths = static_cast<uint8_t*>(malloc(list.count));
    if (order == nullptr || starts == nullptr || lengths == nullptr) {
        free(order);
        free(starts);
        free(lengths);
        return WORDS_NO_MEMORY;
    }
    for (size_t i = 0; i < list.count; ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order, order + list.count,
              [&list](uint32_t a, uint32_t b) { return compare_words(list, a, b) < 0; });
    size_t kept = 0;
    for (size_t i = 0; i < list.count; ++i) {
        if (kept > 0 && list.lengths[order[i]] == lengths[kept - 1] &&
            memcmp(word_at(list, order[i]), list.text + starts[kept - 1], lengths[kept - 1]) == 0)
            continue;
        starts[kept] = list.starts[order[i]];
        lengths[kept] = list.lengths[order[i]];
        ++kept;
    }
    free(order);
    free(list.starts);
    free(list.lengths);
    list.starts = starts;
    list.lengths = lengths;
    list.count = kept;
    list.capacity = kept;
    return WORDS_OK;
}

int word_list_contains(const WordList& list, const uint8_t* units, size_t count) {
    size_t low = 0;
    size_t high = list.count;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        const int c = compare_to(list, middle, units, count);
        if (c == 0) return 1;
        if (c < 0) low = middle + 1;
        else high = middle;
    }
    return 0;
}

void word_list_release(WordList& list) {
    free(list.text);
    free(list.starts);
    free(list.lengths);
    list = WordList{};
}

#include "word_list.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "char_class.h"
#include "common_prefix.h"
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
        // Thai, nearly all of a word list: U+0E00..U+0E7F.
        if (b == 0xE0 && i + 2 < size && (bytes[i + 1] == 0xB8 || bytes[i + 1] == 0xB9) &&
            (bytes[i + 2] & 0xC0) == 0x80) {
            i += 3;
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

// The text and the word arrays made `text_capacity` units and `capacity`
// words long where they are shorter.
int resize_to(WordList& list, size_t text_capacity, size_t capacity) {
    if (text_capacity > list.text_capacity) {
        uint8_t* text = static_cast<uint8_t*>(realloc(list.text, text_capacity));
        if (text == nullptr) return 0;
        list.text = text;
        list.text_capacity = text_capacity;
    }
    if (capacity > list.capacity) {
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

// Room for one more word of `more_text` units, the arrays doubled as they fill.
int grow(WordList& list, size_t more_text) {
    size_t text_capacity = list.text_capacity;
    if (list.text_size + more_text > text_capacity) {
        text_capacity = text_capacity == 0 ? 1 << 16 : text_capacity * 2;
        while (text_capacity < list.text_size + more_text) text_capacity *= 2;
    }
    const size_t capacity = list.count < list.capacity ? list.capacity : list.capacity == 0 ? 4096 : list.capacity * 2;
    return resize_to(list, text_capacity, capacity);
}

// Room for `more_text` more units and `more_words` more words.
int reserve(WordList& list, size_t more_text, size_t more_words) {
    return resize_to(list, list.text_size + more_text, list.count + more_words);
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

// Turns one line of TIS-620 text into a word in `word`; yields its length,
// or 0 when the line holds no word to keep. One pass: the word ends at the
// line's end (or a hunspell line's first '/' or tab), blanks after it are
// left out, and anything else that is no word unit leaves the line out.
size_t line_word_tis620(const uint8_t* line, size_t length, int hunspell, uint8_t* word) {
    size_t i = 0;
    while (i < length && is_blank(line[i])) ++i;
    if (i < length && line[i] == '#') return 0;
    size_t count = 0;
    while (i < length) {
        const uint8_t unit = line[i];
        if (hunspell && (unit == '/' || unit == '\t')) break;
        if (is_blank(unit)) {
            // Only blanks may follow, up to the end of the word.
            while (i < length && is_blank(line[i])) ++i;
            if (i < length && !(hunspell && (line[i] == '/' || line[i] == '\t'))) return 0;
            break;
        }
        ++i;
        if (!is_word_unit(unit) || count == word_length_limit) return 0;
        word[count++] = unit;
    }
    return count;
}

// The same for a line of UTF-8 text, which is also checked to be
// well-formed (`well_formed`), all of it, whether or not it holds a word:
// U+0E01..U+0E5B are the TIS-620 bytes 0xA1..0xFB, and are told at a
// glance; ASCII is no word unit, nor is anything else.
size_t line_word_utf8(const uint8_t* line, size_t length, int hunspell, uint8_t* word, int& well_formed) {
    size_t i = 0;
    size_t count = 0;
    while (i < length && is_blank(line[i])) ++i;
    if (i < length && line[i] == '#') goto left_out;
    while (i < length) {
        const uint8_t unit = line[i];
        if (unit == 0xE0 && i + 2 < length && (line[i + 1] == 0xB8 || line[i + 1] == 0xB9) &&
            (line[i + 2] & 0xC0) == 0x80) {
            const uint32_t code_point = (static_cast<uint32_t>(line[i + 1] & 0x3F) << 6) | (line[i + 2] & 0x3Fu);
            i += 3;
            if (!is_tis_thai(code_point)) goto left_out;
            const uint8_t tis = tis_unit_of(code_point);
            if (!is_word_unit(tis) || count == word_length_limit) goto left_out;
            word[count++] = tis;
            continue;
        }
        if (hunspell && (unit == '/' || unit == '\t')) break;
        if (!is_blank(unit)) goto left_out;
        // Only blanks may follow, up to the end of the word.
        while (i < length && is_blank(line[i])) ++i;
        if (i < length && !(hunspell && (line[i] == '/' || line[i] == '\t'))) goto left_out;
        break;
    }
    well_formed = is_well_formed_utf8(line + i, length - i);
    return count;
left_out:
    well_formed = is_well_formed_utf8(line + i, length - i);
    return 0;
}

// Adds one line's word, from `word[0..count)`, when it has one.
WordListResult keep_word(WordList& list, const uint8_t* word, size_t count) {
    if (count == 0) return WORDS_OK;
    if (!grow(list, count)) return WORDS_NO_MEMORY;
    list.starts[list.count] = static_cast<uint32_t>(list.text_size);
    list.lengths[list.count] = static_cast<uint8_t>(count);
    memcpy(list.text + list.text_size, word, count);
    list.text_size += count;
    list.units_total += count;
    list.count += 1;
    return WORDS_OK;
}

// The word unit of each Thai character U+0E00..U+0E7F, by its code point
// less U+0E00 (the low bit of the UTF-8 form's second byte and the low six
// of its third), or 0 for a character no word holds.
struct ThaiWordUnits {
    uint8_t unit[128];
};

ThaiWordUnits thai_word_units() {
    ThaiWordUnits table{};
    for (uint32_t k = 0; k < 128; ++k) {
        const uint32_t code_point = 0x0E00 + k;
        if (!is_tis_thai(code_point)) continue;
        const uint8_t tis = tis_unit_of(code_point);
        if (is_word_unit(tis)) table.unit[k] = tis;
    }
    return table;
}

// Adds the words of the lines of `bytes[at..size)`, read as UTF-8 or as
// TIS-620. Read as UTF-8, a line that is not well-formed stops it and sets
// `ill_formed`.
//
// Why it is fast: nearly every line of a UTF-8 word list is a word of Thai
// characters and its line feed, and such a line is read in one pass
// straight into the list, a table look-up a character, with no search for
// its end first; any other line (blanks, a comment, flags, another
// script, a word too long, no room left in the list) is read again from
// its start by line_word_utf8, as every line is when `plain` is set (the
// plain twin, which the tests hold it against). Callgrind, on
// hunspell-th's 1.25 MB list: 13.5 million instructions, 19.6 million
// line by line.
WordListResult add_lines(WordList& list, const uint8_t* bytes, size_t size, size_t at, int utf8, int plain,
                         int& ill_formed) {
    int first_line = 1;
    int hunspell = 0;
    uint8_t word[word_length_limit];
    const ThaiWordUnits thai = thai_word_units();
    while (at < size) {
        if (utf8 && !plain && !first_line && list.count < list.capacity &&
            list.text_size + word_length_limit <= list.text_capacity) {
            uint8_t* const out = list.text + list.text_size;
            size_t i = at, count = 0;
            while (i + 3 <= size && bytes[i] == 0xE0 && (bytes[i + 1] & 0xFE) == 0xB8 && (bytes[i + 2] & 0xC0) == 0x80) {
                const uint8_t unit = thai.unit[(bytes[i + 1] & 1) << 6 | (bytes[i + 2] & 0x3F)];
                if (unit == 0 || count == word_length_limit) break;
                out[count++] = unit;
                i += 3;
            }
            if (i == size || bytes[i] == '\n') {
                at = i + (i < size ? 1 : 0);
                if (count == 0) continue;
                list.starts[list.count] = static_cast<uint32_t>(list.text_size);
                list.lengths[list.count] = static_cast<uint8_t>(count);
                list.text_size += count;
                list.units_total += count;
                list.count += 1;
                continue;
            }
            // Not a plain word: the line again, from its start.
        }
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
        int well_formed = 1;
        const size_t count =
            utf8 ? line_word_utf8(line, length, hunspell, word, well_formed) : line_word_tis620(line, length, hunspell, word);
        if (!well_formed) {
            ill_formed = 1;
            return WORDS_OK;
        }
        const WordListResult kept = keep_word(list, word, count);
        if (kept != WORDS_OK) return kept;
    }
    return WORDS_OK;
}

}  // namespace

namespace {

WordListResult add_text(WordList& list, const uint8_t* bytes, size_t size, int plain) {
    size_t at = 0;
    // A byte order mark says UTF-8 and is no part of the first word.
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) at = 3;
    // Read as UTF-8, and checked on the way; when some line is not
    // well-formed, what it gave is taken back and the text read as TIS-620.
    const size_t count = list.count, text_size = list.text_size, units_total = list.units_total;
    // Room for the most the text can give at once (a unit a byte, a word
    // every two bytes), so that nothing is copied as the list grows; only
    // what is written is ever touched. When that much cannot be had, the
    // list grows as it goes.
    reserve(list, size - at, (size - at) / 2 + 1);
    int ill_formed = 0;
    const WordListResult result = add_lines(list, bytes, size, at, 1, plain, ill_formed);
    if (result != WORDS_OK || !ill_formed) return result;
    list.count = count;
    list.text_size = text_size;
    list.units_total = units_total;
    return add_lines(list, bytes, size, at, 0, plain, ill_formed);
}

}  // namespace

WordListResult word_list_add_text(WordList& list, const uint8_t* bytes, size_t size) { return add_text(list, bytes, size, 0); }

WordListResult word_list_add_text_plainly(WordList& list, const uint8_t* bytes, size_t size) {
    return add_text(list, bytes, size, 1);
}

WordListResult word_list_read_file(const char* path, WordListBytes& read) {
    read = WordListBytes{};
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return WORDS_CANNOT_OPEN;
    // A regular file is mapped, not copied: its pages come straight from
    // the page cache, many to a fault.
    struct stat about;
    if (fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && about.st_size > 0) {
        const size_t size = static_cast<size_t>(about.st_size);
        void* const mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        close(fd);
        if (mapped == MAP_FAILED) return WORDS_CANNOT_OPEN;
        read.mapped = mapped;
        read.bytes = static_cast<const uint8_t*>(mapped);
        read.size = size;
        return WORDS_OK;
    }
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        return WORDS_CANNOT_OPEN;
    }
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
    // What fclose does to errno is not the reason a read failed.
    const int error = errno;
    fclose(file);
    errno = error;
    if (result != WORDS_OK) {
        free(bytes);
        return result;
    }
    read.owned = bytes;
    read.bytes = bytes;
    read.size = size;
    return WORDS_OK;
}

void word_list_bytes_release(WordListBytes& read) {
    if (read.mapped != nullptr) munmap(read.mapped, read.size);
    free(read.owned);
    read = WordListBytes{};
}

WordListResult word_list_add_file(WordList& list, const char* path) {
    WordListBytes read;
    WordListResult result = word_list_read_file(path, read);
    if (result == WORDS_OK) result = word_list_add_text(list, read.bytes, read.size);
    word_list_bytes_release(read);
    return result;
}

namespace {

// The words' order: by their units, a word before the longer words it begins.
int compare_words(const WordList& list, size_t a, size_t b) {
    const uint8_t* const x = word_at(list, a);
    const uint8_t* const y = word_at(list, b);
    const size_t la = list.lengths[a];
    const size_t lb = list.lengths[b];
    const size_t common = la < lb ? la : lb;
    for (size_t i = 0; i < common; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return la < lb ? -1 : la > lb ? 1 : 0;
}

// Sorts `order[0..count)` by merging the runs already in order: a word
// list is nearly always sorted already (hunspell-th's has one word out of
// place), and then the sort is one pass. `spare` holds `count` more.
void sort_words(const WordList& list, uint32_t* order, uint32_t* spare, size_t count) {
    uint32_t* from = order;
    uint32_t* to = spare;
    for (;;) {
        size_t runs = 0;
        size_t begin = 0;
        while (begin < count) {
            // Two runs in order, merged into `to`.
            size_t middle = begin + 1;
            while (middle < count && compare_words(list, from[middle - 1], from[middle]) <= 0) ++middle;
            size_t end = middle;
            while (end < count && (end == middle || compare_words(list, from[end - 1], from[end]) <= 0)) ++end;
            size_t a = begin, b = middle, out = begin;
            while (a < middle && b < end) to[out++] = compare_words(list, from[b], from[a]) < 0 ? from[b++] : from[a++];
            while (a < middle) to[out++] = from[a++];
            while (b < end) to[out++] = from[b++];
            runs += 1;
            begin = end;
        }
        uint32_t* const swap = from;
        from = to;
        to = swap;
        if (runs <= 1) break;
    }
    if (from != order) memcpy(order, from, count * sizeof(uint32_t));
}

// How many units the words at `a` and `b` of the text share at their
// start, of the first `common`.
size_t prefix_shared(const WordList& list, uint32_t a, uint32_t b, size_t common) {
    const size_t room = list.text_size - (a > b ? a : b);
    return common_prefix(list.text + a, list.text + b, common, room);
}

int compare_to(const WordList& list, size_t a, const uint8_t* units, size_t count) {
    const size_t la = list.lengths[a];
    const int c = memcmp(word_at(list, a), units, la < count ? la : count);
    if (c != 0) return c;
    return la < count ? -1 : la > count ? 1 : 0;
}


// A list in order but for a few words at its end (hunspell-th's: its last
// word) is sorted where it stands, each of those words put in its place
// among the words before it; yields 0, having changed nothing, for any
// other list, which sort_words sorts through an index.
constexpr size_t few_out_of_order = 16;

int sort_in_place(WordList& list) {
    size_t k = 1;
    while (k < list.count && compare_words(list, k - 1, k) <= 0) ++k;
    if (list.count - k > few_out_of_order) return 0;
    for (size_t j = k; j < list.count; ++j) {
        // After the words equal to it, as the merge puts it.
        size_t low = 0, high = j;
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (compare_words(list, middle, j) <= 0) low = middle + 1;
            else high = middle;
        }
        const uint32_t start = list.starts[j];
        const uint8_t length = list.lengths[j];
        memmove(list.starts + low + 1, list.starts + low, (j - low) * sizeof(uint32_t));
        memmove(list.lengths + low + 1, list.lengths + low, j - low);
        list.starts[low] = start;
        list.lengths[low] = length;
    }
    return 1;
}

// The words in the order of `order`, in arrays of their own.
WordListResult take_order(WordList& list) {
    uint32_t* const order = static_cast<uint32_t*>(malloc(2 * list.count * sizeof(uint32_t)));
    uint32_t* const starts = static_cast<uint32_t*>(malloc(list.count * sizeof(uint32_t)));
    uint8_t* const lengths = static_cast<uint8_t*>(malloc(list.count));
    if (order == nullptr || starts == nullptr || lengths == nullptr) {
        free(order);
        free(starts);
        free(lengths);
        return WORDS_NO_MEMORY;
    }
    for (size_t i = 0; i < list.count; ++i) order[i] = static_cast<uint32_t>(i);
    sort_words(list, order, order + list.count, list.count);
    for (size_t i = 0; i < list.count; ++i) {
        starts[i] = list.starts[order[i]];
        lengths[i] = list.lengths[order[i]];
    }
    free(order);
    free(list.starts);
    free(list.lengths);
    list.starts = starts;
    list.lengths = lengths;
    list.capacity = list.count;
    return WORDS_OK;
}

}  // namespace

WordListResult word_list_finish(WordList& list) {
    if (list.count == 0) return WORDS_OK;
    uint8_t* const shared = static_cast<uint8_t*>(malloc(list.count));
    if (shared == nullptr) return WORDS_NO_MEMORY;
    if (!sort_in_place(list)) {
        const WordListResult taken = take_order(list);
        if (taken != WORDS_OK) {
            free(shared);
            return taken;
        }
    }
    // The repeats dropped, in place.
    size_t kept = 0;
    for (size_t i = 0; i < list.count; ++i) {
        const uint32_t start = list.starts[i];
        const uint8_t length = list.lengths[i];
        size_t same = 0;
        if (kept > 0) {
            const uint8_t before = list.lengths[kept - 1];
            same = prefix_shared(list, list.starts[kept - 1], start, length < before ? length : before);
            if (same == length && length == before) continue;  // the same word again
        }
        list.starts[kept] = start;
        list.lengths[kept] = length;
        shared[kept] = static_cast<uint8_t>(same);
        ++kept;
    }
    free(list.shared);
    list.shared = shared;
    list.count = kept;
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
    free(list.shared);
    free(list.text);
    free(list.starts);
    free(list.lengths);
    list = WordList{};
}

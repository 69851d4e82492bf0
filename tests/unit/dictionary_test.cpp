// The dictionary layer: word lists read in either encoding and as hunspell
// files, the trie held against the sorted list it was built from, and the
// choice of where an ambiguous mark belongs: a table of readings, words the
// list lacks, and the property that only marks move, each to the next cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "char_class.h"
#include "stretch_letters.h"
#include "dictionary.h"
#include "choice_memo.h"
#include "dictionary_choice.h"
#include "test_support.h"
#include "utf8_form.h"
#include "word_list.h"

namespace {

// The TIS-620 form of UTF-8 text written with \u escapes: U+0E01..U+0E5B
// are the bytes 0xA1..0xFB, ASCII stays; nothing else is used here.
std::string tis(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        const unsigned cp = (b & 0x0F) << 12 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F) << 6 |
                            (static_cast<unsigned char>(utf8[i + 2]) & 0x3F);
        out += static_cast<char>(cp - 0x0E00 + 0xA0);
        i += 3;
    }
    return out;
}

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

struct Loaded {
    WordList list;
    Dictionary dictionary;
    Loaded() = default;
    Loaded(const Loaded&) = delete;
    ~Loaded() {
        dictionary_release(dictionary);
        word_list_release(list);
    }
    void add(const std::string& text) {
        ASSERT_EQ(word_list_add_text(list, bytes_of(text), text.size()), WORDS_OK);
    }
    void finish() {
        ASSERT_EQ(word_list_finish(list), WORDS_OK);
        ASSERT_TRUE(dictionary_build(dictionary, list));
    }
    bool has(const std::string& utf8) {
        const std::string t = tis(utf8);
        return dictionary_contains(dictionary, bytes_of(t), t.size());
    }
};

const char* const test_words = TEST_WORDS_PATH;

TEST(WordList, ReadsUtf8AndTis620AndSkipsComments) {
    Loaded utf8;
    utf8.add("# a comment\n\u0E01\u0E31\u0E1A\n  \u0E19\u0E49\u0E2D\u0E07 \r\n\n  # another\nabc\n");
    utf8.finish();
    EXPECT_EQ(utf8.list.count, 2u);
    EXPECT_TRUE(utf8.has("\u0E01\u0E31\u0E1A"));
    EXPECT_TRUE(utf8.has("\u0E19\u0E49\u0E2D\u0E07"));
    // The same words in TIS-620.
    Loaded tis620;
    tis620.add(tis("# a comment\n\u0E01\u0E31\u0E1A\n\u0E19\u0E49\u0E2D\u0E07\n"));
    tis620.finish();
    EXPECT_EQ(tis620.list.count, 2u);
    EXPECT_TRUE(tis620.has("\u0E01\u0E31\u0E1A"));
    EXPECT_TRUE(tis620.has("\u0E19\u0E49\u0E2D\u0E07"));
    EXPECT_FALSE(tis620.has("\u0E01"));  // a prefix is no word
}

TEST(WordList, HunspellCountLineAndFlags) {
    Loaded hunspell;
    hunspell.add("3\n\u0E01\u0E31\u0E1A/AB\n\u0E04\u0E19\tpo:noun\n\u0E44\u0E1B\n");
    hunspell.finish();
    EXPECT_EQ(hunspell.list.count, 3u);
    EXPECT_TRUE(hunspell.has("\u0E01\u0E31\u0E1A"));
    EXPECT_TRUE(hunspell.has("\u0E04\u0E19"));
    EXPECT_TRUE(hunspell.has("\u0E44\u0E1B"));
    // A first line that is no count is a word, and a slash is no flag there.
    Loaded plain;
    plain.add("\u0E44\u0E1B\n\u0E01\u0E31\u0E1A/AB\n");
    plain.finish();
    EXPECT_EQ(plain.list.count, 1u);
    EXPECT_TRUE(plain.has("\u0E44\u0E1B"));
}

TEST(WordList, SeveralListsAddUpAndRepeatsAreKeptOnce) {
    Loaded both;
    both.add("\u0E44\u0E1B\n\u0E04\u0E19\n");
    both.add(tis("\u0E04\u0E19\n\u0E01\u0E31\u0E1A\n"));
    both.finish();
    EXPECT_EQ(both.list.count, 3u);
    EXPECT_TRUE(both.has("\u0E44\u0E1B") && both.has("\u0E04\u0E19") && both.has("\u0E01\u0E31\u0E1A"));
}

// A list out of order is sorted (a merge of its runs in order): the same
// list as from the sorted text, whatever order the words came in.
TEST(WordList, AnyOrderGivesTheSortedList) {
    Loaded sorted;
    ASSERT_EQ(word_list_add_file(sorted.list, test_words), WORDS_OK);
    sorted.finish();
    std::vector<std::string> words;
    for (size_t i = 0; i < sorted.list.count; ++i)
        words.emplace_back(reinterpret_cast<const char*>(word_at(sorted.list, i)), sorted.list.lengths[i]);
    for (size_t i = 1; i < words.size(); ++i) ASSERT_LT(words[i - 1], words[i]);  // as unsigned bytes: Thai only
    std::mt19937 random(7);
    for (int order = 0; order < 7; ++order) {
        std::vector<std::string> mixed = words;
        if (order == 0) std::reverse(mixed.begin(), mixed.end());
        if (order == 1) std::shuffle(mixed.begin(), mixed.end(), random);
        if (order == 2) std::rotate(mixed.begin(), mixed.begin() + 1, mixed.end());  // one word out of place
        if (order == 3) mixed.insert(mixed.end(), words.begin(), words.end());          // every word twice
        // A few words out of place at the end, sorted where they stand (16
        // at most), and one more than that, through the index; and a few
        // words typed again at the end.
        if (order == 4 || order == 5) {
            std::vector<std::string> moved;
            for (int k = 0; k < (order == 4 ? 16 : 17); ++k) {
                const size_t at = random() % mixed.size();
                moved.push_back(mixed[at]);
                mixed.erase(mixed.begin() + static_cast<std::ptrdiff_t>(at));
            }
            mixed.insert(mixed.end(), moved.begin(), moved.end());
        }
        if (order == 6)
            for (int k = 0; k < 10; ++k) mixed.push_back(words[random() % words.size()]);
        std::string text;
        for (const std::string& w : mixed) text += w + "\n";
        Loaded loaded;
        loaded.add(text);
        loaded.finish();
        ASSERT_EQ(loaded.list.count, words.size()) << order;
        for (size_t i = 0; i < words.size(); ++i)
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(word_at(loaded.list, i)), loaded.list.lengths[i]), words[i])
                << order;
    }
}

// What each finished word shares with the word before, eight units at a
// time, against a count unit by unit: on words of long shared stems (past
// eight units and across them), their prefixes and their repeats, in any order.
TEST(WordList, SharedPrefixesAsCountedUnitByUnit) {
    std::mt19937 random(12);
    std::vector<std::string> stems;
    for (int k = 0; k < 6; ++k) {
        std::string stem;
        const int n = 1 + static_cast<int>(random() % 20);
        for (int i = 0; i < n; ++i) stem += static_cast<char>(0xA1 + random() % 3);
        stems.push_back(stem);
    }
    std::string text;
    for (int k = 0; k < 3000; ++k) {
        std::string word = stems[random() % stems.size()];
        word.resize(1 + random() % word.size());
        const int tail = static_cast<int>(random() % 12);
        for (int i = 0; i < tail && word.size() < word_length_limit; ++i) word += static_cast<char>(0xA1 + random() % 3);
        text += word + "\n";
    }
    Loaded loaded;
    loaded.add(text);  // TIS-620
    loaded.finish();
    const WordList& list = loaded.list;
    ASSERT_GT(list.count, 100u);
    EXPECT_EQ(list.shared[0], 0);
    for (size_t i = 1; i < list.count; ++i) {
        const uint8_t* const a = word_at(list, i - 1);
        const uint8_t* const b = word_at(list, i);
        size_t same = 0;
        while (same < list.lengths[i - 1] && same < list.lengths[i] && a[same] == b[same]) ++same;
        ASSERT_EQ(list.shared[i], same) << i;
    }
}

// A text is UTF-8 only when all of it is well-formed: a line that is not,
// anywhere (after words already read as UTF-8, or in a hunspell line's
// flags), makes the whole text TIS-620.
TEST(WordList, OneIllFormedLineMakesItTis620) {
    const std::string kap_utf8 = "\u0E01\u0E31\u0E1A";  // E0 B8 81 ..., no word in TIS-620 (0x81 is no letter)
    const std::string kap_tis = tis(kap_utf8);
    Loaded late;
    late.add(kap_utf8 + "\n" + kap_tis + "\n");
    late.finish();
    EXPECT_EQ(late.list.count, 1u);
    EXPECT_TRUE(late.has("\u0E01\u0E31\u0E1A"));
    Loaded comment;
    comment.add(kap_utf8 + "\n# caf\xE9\n");
    comment.finish();
    EXPECT_EQ(comment.list.count, 0u);
    Loaded flags;
    flags.add("1\n" + kap_utf8 + "/\xFF\n");
    flags.finish();
    EXPECT_EQ(flags.list.count, 0u);
    // Well-formed throughout, with other scripts and flags: UTF-8.
    Loaded well;
    well.add("2\n" + kap_utf8 + "/\xC3\xA9\n\xE2\x80\x9Cx\n");
    well.finish();
    EXPECT_EQ(well.list.count, 1u);
    EXPECT_TRUE(well.has("\u0E01\u0E31\u0E1A"));
}

// The one-pass reading of plain Thai lines against reading every line by
// the rules: the same words, in the same order, on texts of Thai words
// mixed with every kind of line the rules treat apart (blanks, comments,
// flags, other scripts, words too long, characters no word holds, bytes
// that are not UTF-8), with and without a hunspell count line first.
TEST(WordList, ReadInOnePassAsLineByLine) {
    const auto thai = [](uint32_t k) {  // U+0E00 + k in UTF-8
        const uint32_t cp = 0x0E00 + k;
        return std::string{static_cast<char>(0xE0), static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    };
    const std::vector<std::string> odd = {" ", "\t", "\r", "#", "/", "/AB", "a", "\xC3\xA9", "\xFF", "\xE0\xB8", "\xE0"};
    std::mt19937 random(41);
    for (int round = 0; round < 400; ++round) {
        std::string text = round % 3 == 0 ? "120\n" : "";
        const int lines = 1 + static_cast<int>(random() % 40);
        for (int l = 0; l < lines; ++l) {
            const int kind = static_cast<int>(random() % 8);
            // Mostly words of Thai letters (some past the length limit),
            // some with another piece somewhere in them.
            const int n = kind == 0 ? 60 + static_cast<int>(random() % 10) : static_cast<int>(random() % 9);
            std::string line;
            for (int i = 0; i < n; ++i) line += thai((i % 4 == 3 && kind != 0) || kind == 1 ? random() % 128 : 1 + random() % 0x2E);
            if (kind >= 6 || (round % 5 == 0 && kind >= 3)) {
                const size_t at = line.empty() ? 0 : (random() % (line.size() / 3 + 1)) * 3;
                line.insert(at, odd[random() % odd.size()]);
            }
            text += line;
            if (l + 1 < lines || random() % 2) text += "\n";
        }
        WordList fast, plain;
        ASSERT_EQ(word_list_add_text(fast, bytes_of(text), text.size()), word_list_add_text_plainly(plain, bytes_of(text), text.size()));
        ASSERT_EQ(fast.count, plain.count) << hex_dump(text);
        ASSERT_EQ(fast.units_total, plain.units_total);
        for (size_t i = 0; i < fast.count; ++i)
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(word_at(fast, i)), fast.lengths[i]),
                      std::string(reinterpret_cast<const char*>(word_at(plain, i)), plain.lengths[i]))
                << hex_dump(text);
        word_list_release(fast);
        word_list_release(plain);
    }
}

TEST(WordList, MissingFileIsReported) {
    WordList list;
    EXPECT_EQ(word_list_add_file(list, "/nonexistent/words.txt"), WORDS_CANNOT_OPEN);
    word_list_release(list);
}

// The trie answers as the sorted list does: for every word, every prefix
// of a word, and strings made of the same units.
TEST(Dictionary, TrieAgreesWithTheSortedList) {
    Loaded loaded;
    ASSERT_EQ(word_list_add_file(loaded.list, test_words), WORDS_OK);
    loaded.finish();
    ASSERT_GT(loaded.list.count, 10u);
    std::vector<std::string> probes;
    for (size_t i = 0; i < loaded.list.count; ++i) {
        const std::string word(reinterpret_cast<const char*>(word_at(loaded.list, i)), loaded.list.lengths[i]);
        for (size_t n = 1; n <= word.size() + 1; ++n) probes.push_back(word.substr(0, n) + (n > word.size() ? "\xA1" : ""));
    }
    std::mt19937 random(25);
    for (int k = 0; k < 2000; ++k) {
        std::string s;
        const int n = 1 + static_cast<int>(random() % 5);
        for (int i = 0; i < n; ++i) {
            const std::string& from = probes[random() % probes.size()];
            s += from[random() % from.size()];
        }
        probes.push_back(s);
    }
    for (const std::string& p : probes)
        EXPECT_EQ(dictionary_contains(loaded.dictionary, bytes_of(p), p.size()),
                  word_list_contains(loaded.list, bytes_of(p), p.size()))
            << hex_dump(p);
}

// The same on a list whose nodes have many children at every depth, so that
// steps go through the rows of wide nodes as well as through scans: every
// prefix of every word, each with every unit after it.
TEST(Dictionary, WideNodesAgreeWithTheSortedList) {
    std::vector<uint8_t> pool;
    for (int u = 0xA1; u <= 0xCE; ++u) pool.push_back(static_cast<uint8_t>(u));
    for (int u = 0xD0; u <= 0xD9; ++u) pool.push_back(static_cast<uint8_t>(u));
    for (int u = 0xE0; u <= 0xEB; ++u) pool.push_back(static_cast<uint8_t>(u));
    std::mt19937 random(6);
    std::string text;
    std::vector<std::string> words;
    for (int k = 0; k < 4000; ++k) {
        std::string word;
        const int n = 1 + static_cast<int>(random() % 7);
        // Few units early on make wide nodes near the root and below it.
        for (int i = 0; i < n; ++i) word += static_cast<char>(pool[random() % (i < 3 ? 12 : pool.size())]);
        words.push_back(word);
        text += word + "\n";
    }
    Loaded loaded;
    loaded.add(text);
    loaded.finish();
    ASSERT_GT(loaded.dictionary.row_count, 12u + 50u);  // the rows below the root's children are used
    for (const std::string& word : words)
        for (size_t n = 0; n <= word.size(); ++n)
            for (int u = 0xA0; u <= 0xFC; ++u) {
                const std::string p = word.substr(0, n) + static_cast<char>(u);
                ASSERT_EQ(dictionary_contains(loaded.dictionary, bytes_of(p), p.size()),
                          word_list_contains(loaded.list, bytes_of(p), p.size()))
                    << hex_dump(p);
            }
}

// The stretch units' table against its definition from the letter classes.
TEST(StretchUnits, BitsAsTheClassesSay) {
    for (int u = 0; u < 256; ++u) {
        const CharClass cls = char_class(static_cast<uint8_t>(u));
        const int letter = u >= 0xA1 && cls != CTRL && cls != NON;
        const int movable = letter && (cls == TONE || u == 0xEC);
        EXPECT_EQ(stretch_unit_bits[u], (letter ? stretch_letter : 0) | (movable ? stretch_movable : 0)) << u;
        EXPECT_EQ(is_stretch_unit(static_cast<uint8_t>(u)), letter) << u;
    }
}

// The kernel that finds where a stretch ends against its plain twin and the
// table: every unit, and runs of units from every place with the end and
// the movable marks anywhere in or past a block of sixteen.
TEST(StretchUnits, KernelAsItsPlainTwin) {
    for (int u = 0; u < 256; ++u)
        EXPECT_EQ(is_stretch_letter_unit(static_cast<uint8_t>(u)), is_stretch_unit(static_cast<uint8_t>(u))) << u;
    std::mt19937 random(16);
    std::vector<uint8_t> letters, others;
    for (int u = 0; u < 256; ++u) (is_stretch_unit(static_cast<uint8_t>(u)) ? letters : others).push_back(static_cast<uint8_t>(u));
    for (int k = 0; k < 20000; ++k) {
        std::vector<uint8_t> units(1 + random() % 70);
        for (uint8_t& unit : units) unit = random() % 8 ? letters[random() % letters.size()] : others[random() % others.size()];
        if (random() % 2)  // long runs of letters, with no movable mark
            for (uint8_t& unit : units) unit = static_cast<uint8_t>(0xA1 + random() % 40);
        const size_t from = random() % units.size();
        int fast_movable = 0, plain_movable = 0;
        const size_t fast = stretch_letters_end(units.data(), from, units.size(), fast_movable);
        const size_t plain = stretch_letters_end_plain(units.data(), from, units.size(), plain_movable);
        ASSERT_EQ(fast, plain);
        ASSERT_EQ(fast_movable, plain_movable);
        size_t end = from;
        int movable = 0;
        while (end < units.size() && is_stretch_unit(units[end])) movable |= stretch_unit_bits[units[end++]] & stretch_movable;
        ASSERT_EQ(plain, end);
        ASSERT_EQ(plain_movable, movable != 0);
    }
}

struct ChoiceCase {
    const char* written;   // the stretch as the fix stage writes it
    const char* spare;     // a mark removed as typed twice: "" or the mark
    size_t spare_after;    // the unit (of the TIS-620 stretch) its cell ends before
    const char* chosen;    // what the dictionary must make of it
    const char* why;
};

// clang-format off
const ChoiceCase choice_cases[] = {
    {"\u0E01\u0E31\u0E1A\u0E49\u0E19\u0E2D\u0E07", "", 0, "\u0E01\u0E31\u0E1A\u0E19\u0E49\u0E2D\u0E07", "tone typed before its consonant"},
    {"\u0E01\u0E48\u0E2D\u0E19",                   "", 0, "\u0E01\u0E48\u0E2D\u0E19",                   "correct: the word as written"},
    {"\u0E17\u0E33\u0E49\u0E19\u0E33",             "", 0, "\u0E17\u0E33\u0E19\u0E49\u0E33",             "before SARA AM in the next cell"},
    {"\u0E1E\u0E35\u0E48\u0E49\u0E19\u0E2D\u0E07", "", 0, "\u0E1E\u0E35\u0E48\u0E19\u0E49\u0E2D\u0E07", "a second tone kept as typed goes on"},
    {"\u0E01\u0E32\u0E4C\u0E23\u0E14",             "", 0, "\u0E01\u0E32\u0E23\u0E4C\u0E14",             "THANTHAKHAT, an above diacritic"},
    {"\u0E17\u0E35\u0E48\u0E19\u0E35", "\u0E48", 3, "\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48",         "the copy removed as typed twice"},
    {"\u0E02\u0E48\u0E06\u0E2E",                   "", 0, "\u0E02\u0E48\u0E06\u0E2E",                   "no word either way: as written"},
    {"\u0E1E\u0E35\u0E48\u0E19\u0E49\u0E2D\u0E07", "", 0, "\u0E1E\u0E35\u0E48\u0E19\u0E49\u0E2D\u0E07", "correct: two words as written"},
    {"\u0E41\u0E21\u0E48\u0E44\u0E1B\u0E15\u0E25\u0E32\u0E14", "", 0, "\u0E41\u0E21\u0E48\u0E44\u0E1B\u0E15\u0E25\u0E32\u0E14", "a leading vowel after the mark: no site"},
    {"\u0E2D\u0E48\u0E32\u0E19\u0E2B\u0E19\u0E31\u0E07\u0E2A\u0E37\u0E2D", "", 0, "\u0E2D\u0E48\u0E32\u0E19\u0E2B\u0E19\u0E31\u0E07\u0E2A\u0E37\u0E2D", "correct text with words on both sides"},
    {"\u0E04\u0E19\u0E2A\u0E35\u0E48\u0E2B\u0E49\u0E32", "", 0, "\u0E04\u0E19\u0E2A\u0E35\u0E48\u0E2B\u0E49\u0E32", "three words, already right"},
    {"\u0E04\u0E19\u0E48\u0E2A\u0E35\u0E2B\u0E49\u0E32", "", 0, "\u0E04\u0E19\u0E2A\u0E35\u0E48\u0E2B\u0E49\u0E32", "the tone moves into a cell with a vowel above"},
    {"\u0E1A\u0E49\u0E19\u0E2D\u0E07", "", 0, "\u0E1A\u0E19\u0E49\u0E2D\u0E07", "a word found only after the move, the rest outside"},
    {"\u0E01\u0E31\u0E1A\u0E49\u0E02",             "", 0, "\u0E01\u0E31\u0E1A\u0E49\u0E02",             "a mark moves only into a word"},
    {"\u0E1A\u0E47\u0E01",                         "", 0, "\u0E1A\u0E47\u0E01",                         "MAITAIKHU stays, though the next cell is a word with it"},
};
// clang-format on

struct Chooser {
    Loaded loaded;
    ChoiceWork* work = choice_work_new();
    StretchChoice* choice = new StretchChoice;
    Chooser() {
        EXPECT_EQ(word_list_add_file(loaded.list, test_words), WORDS_OK);
        loaded.finish();
    }
    // The test words and `more` (a word list's text).
    explicit Chooser(const std::string& more) {
        EXPECT_EQ(word_list_add_file(loaded.list, test_words), WORDS_OK);
        loaded.add(more);
        loaded.finish();
    }
    ~Chooser() {
        choice_work_release(work);
        delete choice;
    }
    std::string choose(const std::string& stretch, const std::vector<SpareMark>& spares = {}) {
        dictionary_choose(loaded.dictionary, bytes_of(stretch), stretch.size(), spares.data(), spares.size(), *work,
                          *choice);
        return std::string(reinterpret_cast<const char*>(choice->units), choice->count);
    }
};

TEST(DictionaryChoice, TableOfReadings) {
    Chooser chooser;
    for (const ChoiceCase& c : choice_cases) {
        std::vector<SpareMark> spares;
        const std::string spare = tis(c.spare);
        if (!spare.empty()) spares.push_back(SpareMark{static_cast<uint16_t>(c.spare_after), static_cast<uint8_t>(spare[0])});
        const std::string written = tis(c.written);
        EXPECT_TRUE(same_bytes(tis(c.chosen), chooser.choose(written, spares))) << c.why;
        // A move is reported with the word it made.
        const size_t moves = chooser.choice->move_count;
        EXPECT_EQ(moves, tis(c.chosen) == written ? 0u : 1u) << c.why;
        for (size_t m = 0; m < moves; ++m) {
            const DictionaryMove& move = chooser.choice->moves[m];
            EXPECT_EQ(chooser.choice->units[move.to], move.unit) << c.why;
            EXPECT_LE(move.word_start, move.to);
            EXPECT_LT(move.to, move.word_start + move.word_length);
        }
    }
}

TEST(DictionaryChoice, MovedWordIsNamed) {
    Chooser chooser;
    chooser.choose(tis("\u0E01\u0E31\u0E1A\u0E49\u0E19\u0E2D\u0E07"));
    ASSERT_EQ(chooser.choice->move_count, 1u);
    const DictionaryMove& move = chooser.choice->moves[0];
    EXPECT_EQ(move.from, 3);
    EXPECT_EQ(move.to, 4u);
    EXPECT_TRUE(same_bytes(tis("\u0E19\u0E49\u0E2D\u0E07"),
                           std::string(reinterpret_cast<const char*>(chooser.choice->units) + move.word_start, move.word_length)));
}

// The top marks of a text, and the rest of it without them.
std::string without_top_marks(const std::string& s) {
    std::string out;
    for (char c : s) {
        const CharClass cls = char_class(static_cast<uint8_t>(c));
        if (cls != TONE && cls != AD1 && cls != AD2 && cls != AD3) out += c;
    }
    return out;
}

// Over stretches made of the test words and of single cells with and
// without marks: every unit but the top marks is written as it was, and
// each move takes a mark from one cell to the next (the cells counted by
// the consonants before the mark).
// The words of the test list, each also with its mark typed before its
// consonant, and single cells: the pieces of generated stretches.
std::vector<std::string> stretch_pieces(const Chooser& chooser) {
    std::vector<std::string> pieces;
    for (size_t i = 0; i < chooser.loaded.list.count; ++i)
        pieces.emplace_back(reinterpret_cast<const char*>(word_at(chooser.loaded.list, i)), chooser.loaded.list.lengths[i]);
    // Each word with its mark typed before its consonant too, so that the
    // piece before it takes the mark: the mistake the choice is for.
    for (size_t i = 0, words = pieces.size(); i < words; ++i) {
        const std::string word = pieces[i];
        for (size_t t = 1; t < word.size(); ++t) {
            const CharClass cls = char_class(static_cast<uint8_t>(word[t]));
            if (cls != TONE && cls != AD1) continue;
            size_t c = t - 1;
            if (char_class(static_cast<uint8_t>(word[c])) != CONS && c > 0) --c;
            if (char_class(static_cast<uint8_t>(word[c])) != CONS) continue;
            pieces.push_back(word.substr(0, c) + word[t] + word.substr(c, t - c) + word.substr(t + 1));
        }
    }
    for (const char* cell : {"\u0E01", "\u0E19", "\u0E2D", "\u0E01\u0E48", "\u0E19\u0E49", "\u0E2D\u0E32",
                             "\u0E49", "\u0E48", "\u0E4C", "\u0E33"})
        pieces.push_back(tis(cell));
    return pieces;
}

TEST(DictionaryChoice, OnlyMarksMoveToTheNextCell) {
    Chooser chooser;
    const std::vector<std::string> pieces = stretch_pieces(chooser);
    std::mt19937 random(2025);
    int moved_stretches = 0;
    for (int k = 0; k < 20000; ++k) {
        std::string stretch;
        const int n = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < n; ++i) stretch += pieces[random() % pieces.size()];
        const std::string chosen = chooser.choose(stretch);
        ASSERT_EQ(chosen.size(), stretch.size()) << hex_dump(stretch);
        ASSERT_TRUE(same_bytes(without_top_marks(stretch), without_top_marks(chosen))) << hex_dump(stretch);
        // Where each top mark stands: after how many consonants.
        auto mark_places = [](const std::string& s) {
            std::vector<std::pair<int, char>> places;
            int consonants = 0;
            for (char c : s) {
                const CharClass cls = char_class(static_cast<uint8_t>(c));
                if (cls == CONS) ++consonants;
                if (cls == TONE || cls == AD1 || cls == AD2 || cls == AD3) places.emplace_back(consonants, c);
            }
            return places;
        };
        const auto before = mark_places(stretch);
        const auto after = mark_places(chosen);
        ASSERT_EQ(before.size(), after.size());
        size_t moved = 0;
        for (size_t m = 0; m < before.size(); ++m) {
            ASSERT_EQ(before[m].second, after[m].second) << hex_dump(stretch);
            ASSERT_TRUE(after[m].first == before[m].first || after[m].first == before[m].first + 1) << hex_dump(stretch);
            moved += after[m].first != before[m].first;
        }
        ASSERT_EQ(moved, chooser.choice->move_count) << hex_dump(stretch);
        moved_stretches += moved > 0;
    }
    EXPECT_GT(moved_stretches, 100);  // the property was tested on moves, not only on stretches left alone
}

// The stretch chosen by the fast path (into chooser.choice) and by the
// walks made plainly (into `plain`): the same text, the same moves and the
// same words named.
::testing::AssertionResult chosen_as_plainly(Chooser& chooser, const std::string& stretch,
                                             const std::vector<SpareMark>& spares, StretchChoice& plain) {
    chooser.choose(stretch, spares);
    choice_work_walk_plainly(*chooser.work, 1);
    dictionary_choose(chooser.loaded.dictionary, bytes_of(stretch), stretch.size(), spares.data(), spares.size(),
                      *chooser.work, plain);
    choice_work_walk_plainly(*chooser.work, 0);
    const StretchChoice& fast = *chooser.choice;
    if (std::string(reinterpret_cast<const char*>(fast.units), fast.count) !=
        std::string(reinterpret_cast<const char*>(plain.units), plain.count))
        return ::testing::AssertionFailure() << "the text differs: " << hex_dump(stretch);
    if (fast.move_count != plain.move_count)
        return ::testing::AssertionFailure() << fast.move_count << " moves against " << plain.move_count << ": "
                                             << hex_dump(stretch);
    for (size_t m = 0; m < fast.move_count; ++m) {
        const DictionaryMove &a = fast.moves[m], &b = plain.moves[m];
        if (!(a.unit == b.unit && a.from == b.from && a.spare == b.spare && a.to == b.to &&
              a.word_start == b.word_start && a.word_length == b.word_length))
            return ::testing::AssertionFailure() << "move " << m << " differs: " << hex_dump(stretch);
    }
    return ::testing::AssertionSuccess();
}

// The cells cut by their table and the readings of the cells at sites
// walked straight from the stretch, against the cells cut rule by rule and
// the readings made into a buffer and walked: the same text, the same moves
// and the same words named, with spares among the cells.
TEST(DictionaryChoice, WalkedStraightAsThroughABuffer) {
    Chooser chooser;
    const std::vector<std::string> pieces = stretch_pieces(chooser);
    std::mt19937 random(2026);
    StretchChoice* const plain = new StretchChoice;
    int moved_stretches = 0;
    for (int k = 0; k < 20000; ++k) {
        std::string stretch;
        const int n = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < n; ++i) stretch += pieces[random() % pieces.size()];
        // Now and then a run of marks longer than any cell, which the cut
        // breaks into pieces, and the stretch goes on after it.
        if (k % 40 == 0) stretch += std::string(30 + k % 9, k % 80 ? '\xE8' : '\xD4') + pieces[random() % pieces.size()];
        std::vector<SpareMark> spares;
        for (size_t at = 1; at < stretch.size(); ++at)
            if (random() % 6 == 0) spares.push_back(SpareMark{static_cast<uint16_t>(at), random() % 2 ? uint8_t{0xE8} : uint8_t{0xE9}});
        ASSERT_TRUE(chosen_as_plainly(chooser, stretch, spares, *plain));
        const StretchChoice& fast = *chooser.choice;
        moved_stretches += fast.move_count > 0;
    }
    delete plain;
    EXPECT_GT(moved_stretches, 100);
}

// Long stretches, many words and sites each, with marks typed before
// their consonants here and there: the scan of the sites and the programme
// over the pieces between its cuts against the programme over the whole
// stretch (the plain twin), which must give the same text, moves and words.
TEST(DictionaryChoice, PiecesAsTheWholeStretch) {
    Chooser chooser;
    const std::vector<std::string> pieces = stretch_pieces(chooser);
    std::mt19937 random(2027);
    StretchChoice* const plain = new StretchChoice;
    int moved_stretches = 0, several_moves = 0;
    for (int k = 0; k < 3000; ++k) {
        std::string stretch;
        const int n = 10 + static_cast<int>(random() % 60);
        for (int i = 0; i < n && stretch.size() + 16 < stretch_bound; ++i) stretch += pieces[random() % pieces.size()];
        std::vector<SpareMark> spares;
        for (size_t at = 1; at < stretch.size(); ++at)
            if (random() % 40 == 0) spares.push_back(SpareMark{static_cast<uint16_t>(at), random() % 2 ? uint8_t{0xE8} : uint8_t{0xE9}});
        ASSERT_TRUE(chosen_as_plainly(chooser, stretch, spares, *plain));
        const StretchChoice& fast = *chooser.choice;
        moved_stretches += fast.move_count > 0;
        several_moves += fast.move_count > 2;
    }
    delete plain;
    EXPECT_GT(moved_stretches, 1000);
    EXPECT_GT(several_moves, 100);  // moves in several pieces of one stretch
}

// The test words, and every two of them and some three written as one
// word (TIS-620), so that marks stand after six units and more: the words
// that the grams are for.
std::string compound_words() {
    Chooser plain;
    std::vector<std::string> words;
    for (size_t i = 0; i < plain.loaded.list.count; ++i)
        words.emplace_back(reinterpret_cast<const char*>(word_at(plain.loaded.list, i)), plain.loaded.list.lengths[i]);
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
        for (size_t j = 0; j < words.size(); ++j) {
            text += words[i] + words[j] + "\n";
            if ((i + j) % 5 == 0) text += words[i] + words[j] + words[(i * 7 + j) % words.size()] + "\n";
        }
    return text;
}

// The grams the trie notes are exactly those of the list: for every word,
// the six units before each movable mark from its seventh unit on are
// held, and a gram made of units that stand in words is held only when
// some word has it.
TEST(DictionaryGrams, HeldAsInTheList) {
    Chooser chooser(compound_words());
    const WordList& list = chooser.loaded.list;
    const Dictionary& dictionary = chooser.loaded.dictionary;
    ASSERT_FALSE(dictionary.grams_full);
    std::set<std::string> grams;
    for (size_t i = 0; i < list.count; ++i) {
        const uint8_t* const word = word_at(list, i);
        for (size_t k = gram_context; k < list.lengths[i]; ++k)
            if (word[k] >= 0xE8 && word[k] <= 0xEC) grams.insert(std::string(reinterpret_cast<const char*>(word) + k - gram_context, gram_context + 1));
    }
    ASSERT_GT(grams.size(), 100u);
    for (const std::string& gram : grams) EXPECT_TRUE(dictionary_may_hold_gram(dictionary, bytes_of(gram)));
    // Grams cut from the words at other places, and the same with another mark.
    std::mt19937 random(7);
    int absent = 0;
    for (int k = 0; k < 20000; ++k) {
        const size_t i = random() % list.count;
        if (list.lengths[i] < gram_context + 1) continue;
        std::string gram(reinterpret_cast<const char*>(word_at(list, i)) + random() % (list.lengths[i] - gram_context), gram_context + 1);
        gram[gram_context] = static_cast<char>(0xE8 + random() % 5);
        const int held = dictionary_may_hold_gram(dictionary, bytes_of(gram));
        EXPECT_EQ(held, grams.count(gram) ? 1 : 0) << hex_dump(gram);
        absent += !held;
    }
    EXPECT_GT(absent, 1000);
}

// Words of random cells, four to eight, each a consonant with now and then
// a vowel above or below, a tone mark or a following vowel: long words
// whose ends are seldom words themselves, so that a word that makes a
// move is found only from its beginning, six units and more before the mark.
std::string random_words() {
    const char consonants[] = "\xA1\xA4\xA7\xA8\xB4\xB5\xB9\xBA\xBB\xC1\xC2\xC3\xC5\xCA\xCB\xCD";
    const char vowels[] = "\xD4\xD5\xD8\xD1";
    std::mt19937 random(99);
    std::string text;
    for (int w = 0; w < 400; ++w) {
        const int cells = 4 + static_cast<int>(random() % 5);
        for (int c = 0; c < cells; ++c) {
            text += consonants[random() % 16];
            if (random() % 4 == 0) text += vowels[random() % 4];
            if (random() % 3 == 0) text += static_cast<char>(0xE8 + random() % 2);
            if (random() % 6 == 0) text += '\xD2';
        }
        text += '\n';
    }
    return text;
}

// With words long enough for the grams to be asked, stretches of them
// with marks typed before their consonants: the scan and the pieces
// against the programme over the whole stretch.
TEST(DictionaryChoice, LongWordsAsTheWholeStretch) {
    Chooser chooser(compound_words() + random_words());
    const std::vector<std::string> pieces = stretch_pieces(chooser);
    std::mt19937 random(2028);
    StretchChoice* const plain = new StretchChoice;
    int moved_stretches = 0;
    for (int k = 0; k < 4000; ++k) {
        std::string stretch;
        const int n = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < n && stretch.size() + 64 < stretch_bound; ++i) stretch += pieces[random() % pieces.size()];
        std::vector<SpareMark> spares;
        for (size_t at = 1; at < stretch.size(); ++at)
            if (random() % 50 == 0) spares.push_back(SpareMark{static_cast<uint16_t>(at), random() % 2 ? uint8_t{0xE8} : uint8_t{0xE9}});
        ASSERT_TRUE(chosen_as_plainly(chooser, stretch, spares, *plain));
        const StretchChoice& fast = *chooser.choice;
        moved_stretches += fast.move_count > 0;
    }
    delete plain;
    EXPECT_GT(moved_stretches, 500);
}

// The choice on text as it stands in the dictionary changes nothing: each
// word, and words side by side.
TEST(DictionaryChoice, WordsOfTheListStayAsTheyAre) {
    Chooser chooser;
    std::string all;
    for (size_t i = 0; i < chooser.loaded.list.count; ++i) {
        const std::string word(reinterpret_cast<const char*>(word_at(chooser.loaded.list, i)), chooser.loaded.list.lengths[i]);
        EXPECT_TRUE(same_bytes(word, chooser.choose(word)));
        all += word;
    }
    EXPECT_TRUE(same_bytes(all, chooser.choose(all)));
}

// The memo against the choice it keeps: stretches drawn from a pool small
// enough to come back (and with spares), then more kinds than the memo
// has slots, so that stretches are put out and decided again. Each lookup
// gives what dictionary_choose gives; when nothing moved, the chosen text
// is the stretch.
TEST(ChoiceMemo, GivesWhatTheChoiceGives) {
    Chooser chooser;
    const std::vector<std::string> pieces = stretch_pieces(chooser);
    ChoiceMemo memo;
    ASSERT_TRUE(choice_memo_setup(memo));
    StretchChoice* const kept = new StretchChoice;
    std::mt19937 random(31);
    struct Stretch {
        std::string units;
        std::vector<SpareMark> spares;
    };
    auto draw = [&]() {
        Stretch s;
        const int n = 1 + static_cast<int>(random() % 5);
        for (int i = 0; i < n; ++i) s.units += pieces[random() % pieces.size()];
        if (s.units.size() > memo_unit_bound && random() % 2) s.units.resize(memo_unit_bound);
        for (size_t at = 1; at < s.units.size() && s.spares.size() < memo_spare_bound + 1; ++at)
            if (random() % 9 == 0) s.spares.push_back(SpareMark{static_cast<uint16_t>(at), uint8_t{0xE8}});
        return s;
    };
    std::vector<Stretch> pool;
    for (int i = 0; i < 300; ++i) pool.push_back(draw());
    int found = 0, moved = 0;
    for (int k = 0; k < 20000; ++k) {
        const Stretch s = k < 10000 ? pool[random() % pool.size()] : draw();
        const uint8_t* units = bytes_of(s.units);
        chooser.choose(s.units, s.spares);
        const StretchChoice& fresh = *chooser.choice;
        if (choice_memo_find(memo, units, s.units.size(), s.spares.data(), s.spares.size(), *kept)) {
            ++found;
            ASSERT_EQ(kept->move_count, fresh.move_count) << hex_dump(s.units);
            ASSERT_EQ(kept->count, fresh.count) << hex_dump(s.units);
            const uint8_t* const chosen = kept->move_count > 0 ? kept->units : units;
            ASSERT_TRUE(same_bytes(std::string(reinterpret_cast<const char*>(chosen), kept->count),
                                   std::string(reinterpret_cast<const char*>(fresh.units), fresh.count)))
                << hex_dump(s.units);
            for (size_t m = 0; m < fresh.move_count; ++m) {
                const DictionaryMove &a = kept->moves[m], &b = fresh.moves[m];
                ASSERT_TRUE(a.unit == b.unit && a.from == b.from && a.spare == b.spare && a.to == b.to &&
                            a.word_start == b.word_start && a.word_length == b.word_length)
                    << hex_dump(s.units);
            }
            moved += fresh.move_count > 0;
        } else {
            choice_memo_keep(memo, units, s.units.size(), s.spares.data(), s.spares.size(), fresh);
        }
    }
    EXPECT_GT(found, 5000);  // the memo was used, on stretches with moves too
    EXPECT_GT(moved, 100);
    delete kept;
    choice_memo_release(memo);
}

}  // namespace

// The run with --dictionary fed a whole text at once against the same run
// fed one byte at a time: whole spans take the canonical runs straight to
// the dictionary stage, single bytes go through the fix stage itself, and
// the output and every report (with their positions in bytes) must be the
// same. -k, -f and check mode, TIS-620 and UTF-8.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dictionary.h"
#include "run_stages.h"
#include "test_support.h"
#include "utf8_form.h"

namespace {

struct Outcome {
    std::string out, err;
};

Outcome run_fed(const RunSettings& settings, const Dictionary& dictionary, const std::string& text, size_t piece,
                int unit_by_unit = 0, int plainly = 0) {
    RunStages stages;
    EXPECT_TRUE(run_stages_setup(stages, settings));
    EXPECT_TRUE(run_stages_use_dictionary(stages, &dictionary));
    stages.ready_unit_by_unit = unit_by_unit;
    stages.dictionary_plainly = plainly;
    CapturedStream out, err;
    Reporter reporter = plain_reporter(err.stream);
    reporter.style = ReportStyle{FORMAT_JSONL, COLUMNS_BYTE};
    run_stages_begin(stages, out.stream, reporter);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t at = 0; at < text.size(); at += piece)
        run_stages_feed(stages, bytes + at, std::min(piece, text.size() - at));
    run_stages_finish(stages);
    run_stages_release(stages);
    return Outcome{out.text(), err.text()};
}

// Words of the test list, some with the mark typed before its consonant,
// others kept whole, between spaces, Latin letters, marks out of place and
// (for UTF-8) zero-width spaces and curly quotes.
std::string generated(std::mt19937& random, int utf8) {
    const std::vector<std::string> pieces = {
        "\xA1\xD1\xBA", "\xB9\xE9\xCD\xA7", "\xE9\xB9\xCD\xA7", "\xA1\xE8\xCD\xB9", "\xB7\xD3", "\xB9\xE9\xD3",
        "\xE9\xB9\xD3", "\xB7\xD5\xE8\xE8", "\xB9\xD5", "\xE8", " ", "ab", "\xE0\xE0\xA1", "\n"};
    std::string text;
    for (int i = 0; i < 3000; ++i) text += pieces[random() % pieces.size()];
    if (!utf8) return text;
    std::string u = utf8_form(text);
    std::string out;
    for (size_t i = 0; i < u.size(); ++i) {
        out += u[i];
        // A zero-width space after some Thai letters, a curly quote now and then.
        if (static_cast<unsigned char>(u[i]) >= 0x80 && i + 1 < u.size() && (static_cast<unsigned char>(u[i + 1]) & 0xC0) != 0x80) {
            const unsigned r = random() % 16;
            if (r == 0) out += "\xE2\x80\x8B";
            if (r == 1) out += "\xE2\x80\x9C";
        }
    }
    return out;
}

// The settings of check mode (side 0), -f (1) and -k (2).
RunSettings settings_for(int utf8, int side) {
    RunSettings settings;
    settings.utf8 = utf8;
    settings.fix_mode = side > 0;
    settings.keep_letters = side == 2;
    return settings;
}

// The test list, read and sorted.
void read_test_words(WordList& list) {
    ASSERT_EQ(word_list_add_file(list, TEST_WORDS_PATH), WORDS_OK);
    ASSERT_EQ(word_list_finish(list), WORDS_OK);
}

TEST(DictionaryRun, WholeSpansAsOneByteAtATime) {
    WordList list;
    read_test_words(list);
    if (HasFatalFailure()) return;
    Dictionary dictionary;
    ASSERT_TRUE(dictionary_build(dictionary, list));
    word_list_release(list);
    std::mt19937 random(19);
    for (int utf8 = 0; utf8 < 2; ++utf8) {
        const std::string text = generated(random, utf8);
        for (int mode = 0; mode < 3; ++mode) {
            const RunSettings settings = settings_for(utf8, mode);
            const Outcome whole = run_fed(settings, dictionary, text, text.size());
            const Outcome bytewise = run_fed(settings, dictionary, text, 1);
            EXPECT_TRUE(same_bytes(whole.out, bytewise.out)) << "utf8 " << utf8 << " mode " << mode;
            EXPECT_EQ(whole.err, bytewise.err) << "utf8 " << utf8 << " mode " << mode;
            EXPECT_NE(whole.err.find("dictionary-"), std::string::npos);  // the dictionary had work to do
        }
    }
    dictionary_release(dictionary);
}

// The decided units handed to the ring a span at a time against one at a
// time: the drains fall after the same units, so the output and the
// reports are the same, fed whole and in pieces that end anywhere.
TEST(DictionaryRun, ReadyHandedOnInSpansAsOneAtATime) {
    WordList list;
    read_test_words(list);
    if (HasFatalFailure()) return;
    Dictionary dictionary;
    ASSERT_TRUE(dictionary_build(dictionary, list));
    word_list_release(list);
    std::mt19937 random(25);
    for (int utf8 = 0; utf8 < 2; ++utf8) {
        const std::string text = generated(random, utf8);
        for (int mode = 0; mode < 3; ++mode) {
            const RunSettings settings = settings_for(utf8, mode);
            for (const size_t piece : {text.size(), size_t{1}, size_t{37}, size_t{4093}}) {
                const Outcome spans = run_fed(settings, dictionary, text, piece);
                const Outcome units = run_fed(settings, dictionary, text, piece, 1);
                EXPECT_TRUE(same_bytes(spans.out, units.out)) << "utf8 " << utf8 << " mode " << mode << " piece " << piece;
                EXPECT_EQ(spans.err, units.err) << "utf8 " << utf8 << " mode " << mode << " piece " << piece;
                EXPECT_NE(units.err.find("dictionary-"), std::string::npos);
            }
        }
    }
    dictionary_release(dictionary);
}

// The fast path against its plain twin: stretches decided where they stand
// in the input, unchanged ones handed on as one span with what lies between,
// stretches without a movable mark passed by, choices taken from the memo;
// against every unit handed to the stage by itself and every stretch
// decided afresh. Clean text (words of the list as they are written) and
// mistyped text, in both encodings and every mode, fed whole and in pieces:
// the same output and the same reports, byte for byte.
TEST(DictionaryRun, FastPathAsItsPlainTwin) {
    WordList list;
    read_test_words(list);
    if (HasFatalFailure()) return;
    // Clean: the list's own words, a few to a stretch, between spaces and
    // line feeds; long stretches too (past what the memo keeps, and past
    // the bound of what is decided at all).
    std::mt19937 random(2024);
    std::string clean;
    for (int i = 0; i < 6000; ++i) {
        const size_t w = random() % list.count;
        clean.append(reinterpret_cast<const char*>(word_at(list, w)), list.lengths[w]);
        const unsigned r = random() % 10;
        if (r < 3) clean += ' ';
        if (r == 3) clean += '\n';
        if (i % 1500 == 1000)
            for (int k = 0; k < 5000; ++k) clean += "\xA1\xE8\xCD\xB9"[k % 4];
    }
    Dictionary dictionary;
    ASSERT_TRUE(dictionary_build(dictionary, list));
    word_list_release(list);
    for (int utf8 = 0; utf8 < 2; ++utf8) {
        const std::string texts[2] = {utf8 ? utf8_form(clean) : clean, generated(random, utf8)};
        for (const std::string& text : texts) {
            for (int mode = 0; mode < 3 * 3; ++mode) {
                RunSettings settings = settings_for(utf8, mode % 3);
                settings.strictness = static_cast<Strictness>(mode / 3);  // what the check pass rejects, and so which runs it judges in place
                for (const size_t piece : {text.size(), size_t{1000}, size_t{7}}) {
                    const Outcome fast = run_fed(settings, dictionary, text, piece);
                    const Outcome plain = run_fed(settings, dictionary, text, piece, 0, 1);
                    EXPECT_TRUE(same_bytes(fast.out, plain.out)) << "utf8 " << utf8 << " mode " << mode << " piece " << piece;
                    EXPECT_EQ(fast.err, plain.err) << "utf8 " << utf8 << " mode " << mode << " piece " << piece;
                    EXPECT_NE(fast.err.find("dictionary-"), std::string::npos);
                }
            }
        }
    }
    dictionary_release(dictionary);
}

}  // namespace

// The encoding guess held against a plain model built on the one-byte
// UTF-8 reader, on real Thai text in both encodings (hunspell-th's words
// when the package is there, the examples' lines), and on random byte
// mixes cut into blocks at random places.
#include <gtest/gtest.h>
#include <iconv.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "encoding_guess.h"
#include "utf8_reader.h"

namespace {

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The rule read plainly: the characters that begin within the first
// guess_look_bytes non-ASCII bytes, decoded one byte at a time.
GuessVerdict model(const std::string& text) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) return GUESS_UTF8;
    Utf8Reader reader;
    int64_t non_ascii = 0, multibyte = 0, pending = 0;
    DecodedChar out[2];
    for (size_t i = 0; i < text.size() && non_ascii < guess_look_bytes; ++i) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        const int n = utf8_read_byte(reader, b, out);
        pending += b >= 0x80;
        for (int k = 0; k < n; ++k) {
            if (out[k].ill_formed) return GUESS_TIS620;
            if (out[k].source.length > 1) {
                multibyte += 1;
                non_ascii += out[k].source.length;
                pending = 0;
            }
        }
    }
    if (non_ascii < guess_look_bytes) {
        DecodedChar last[1];
        if (utf8_finish(reader, last) || pending > 0) return GUESS_TIS620;
    }
    return multibyte >= guess_min_multibyte ? GUESS_UTF8 : GUESS_TIS620;
}

// The guess fed in blocks cut where `cuts` says, each block's untaken
// bytes coming again at the start of the next.
GuessVerdict in_blocks(const std::string& text, std::mt19937& random) {
    EncodingGuess guess;
    std::string pending;
    size_t at = 0;
    while (guess.verdict == GUESS_PENDING) {
        const size_t take = std::min(text.size() - at, static_cast<size_t>(random() % 9));
        pending += text.substr(at, take);
        at += take;
        const int last = at == text.size();
        const size_t taken = guess_look(guess, reinterpret_cast<const uint8_t*>(pending.data()), pending.size(), last);
        pending.erase(0, taken);
        if (last && guess.verdict == GUESS_PENDING) return GUESS_PENDING;  // the guess must decide at the end
    }
    return guess.verdict;
}

GuessVerdict whole(const std::string& text) {
    return guess_encoding(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Thai text from UTF-8 to TIS-620 with iconv, characters TIS-620 lacks left out.
std::string to_tis620(const std::string& utf8) {
    iconv_t cd = iconv_open("TIS-620//IGNORE", "UTF-8");
    std::string out(utf8.size() + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* put = out.data();
    size_t out_left = out.size();
    iconv(cd, &in, &in_left, &put, &out_left);
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

bool has_non_ascii(const std::string& s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

TEST(EncodingGuess, Cases) {
    const std::string thai_utf8 = "\xE0\xB8\x99\xE0\xB9\x89\xE0\xB8\xB3";  // NO NU, MAI THO, SARA AM
    std::string long_utf8;
    while (long_utf8.size() < 1100) long_utf8 += thai_utf8;
    const std::string ascii_then_utf8 = std::string(100 * 1024, 'a') + thai_utf8;
    const std::string ascii_then_tis620 = std::string(100 * 1024, 'a') + "\xB9\xE9\xD3";
    const struct {
        const char* name;
        std::string text;
        GuessVerdict verdict;
    } cases[] = {
        {"empty", "", GUESS_TIS620},
        {"ASCII only", "plain text\n", GUESS_TIS620},
        {"a byte order mark", "\xEF\xBB\xBF", GUESS_UTF8},
        {"a byte order mark before TIS-620 bytes", "\xEF\xBB\xBF\xE0\xE0", GUESS_UTF8},
        {"Thai in UTF-8", thai_utf8, GUESS_UTF8},
        {"Thai in TIS-620", "\xB9\xE9\xD3", GUESS_TIS620},
        {"a curly quote alone", "say \xE2\x80\x9Chi\xE2\x80\x9D", GUESS_UTF8},
        {"accented Latin", "caf\xC3\xA9", GUESS_UTF8},
        // TIS-620 SARA E, THO THONG, KHO KHWAI (E0 B8 A4) is as a whole the UTF-8 form of RU.
        {"TIS-620 that is well-formed UTF-8", "\xE0\xB8\xA4", GUESS_UTF8},
        {"a sequence cut by the end", "ok \xE0\xB8", GUESS_TIS620},
        {"UTF-8, then a stray byte past the bytes looked at",
         long_utf8 + "\xFF", GUESS_UTF8},
        {"UTF-8 with a stray byte among the bytes looked at", thai_utf8 + "\xFF" + thai_utf8, GUESS_TIS620},
        {"100 KiB of ASCII, then Thai in UTF-8", ascii_then_utf8, GUESS_UTF8},
        {"100 KiB of ASCII, then Thai in TIS-620", ascii_then_tis620, GUESS_TIS620},
    };
    std::mt19937 random(20);
    for (const auto& c : cases) {
        EXPECT_EQ(whole(c.text), c.verdict) << c.name;
        EXPECT_EQ(model(c.text), c.verdict) << c.name;
        EXPECT_EQ(in_blocks(c.text, random), c.verdict) << c.name;
    }
}

TEST(EncodingGuess, RandomMixesAgreeWithTheModelInAnyBlocks) {
    std::mt19937 random(7);
    const uint8_t palette[] = {0x20, 0x0A, 0x41, 0xE0, 0xB8, 0xB9, 0xA4, 0x80, 0xBF, 0xC3, 0xA9, 0xE2, 0xF0, 0x9F, 0xED, 0xF4, 0xFF};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const size_t length = random() % 40;
        for (size_t i = 0; i < length; ++i)
            text += static_cast<char>(round % 2 ? palette[random() % sizeof palette] : random() % 256);
        const GuessVerdict expected = model(text);
        ASSERT_EQ(whole(text), expected) << round;
        ASSERT_EQ(in_blocks(text, random), expected) << round;
    }
}

TEST(EncodingGuess, RealThaiText) {
    std::vector<std::string> lines = lines_of(bytes_of(std::string(EXAMPLES_DIR) + "/thai_lines.txt"));
    const std::string words = bytes_of("/usr/share/hunspell/th_TH.dic");
    std::vector<std::string> hunspell = lines_of(words);
    if (!hunspell.empty()) hunspell.erase(hunspell.begin());  // the count
    // The words eight to a line, as in running text.
    for (size_t i = 0; i + 8 <= hunspell.size(); i += 8) {
        std::string line;
        for (size_t k = i; k < i + 8; ++k) line += (k > i ? " " : "") + hunspell[k];
        lines.push_back(line);
    }
    int utf8_missed = 0, tis620_missed = 0;
    for (const std::string& line : lines) {
        if (!has_non_ascii(line)) continue;
        utf8_missed += whole(line) != GUESS_UTF8;
        tis620_missed += whole(to_tis620(line)) != GUESS_TIS620;
    }
    EXPECT_EQ(utf8_missed, 0);
    EXPECT_EQ(tis620_missed, 0);
    // A word alone is short enough to be well-formed UTF-8 now and then;
    // the guess says what the model says, and every UTF-8 word is UTF-8.
    for (const std::string& word : hunspell) {
        const std::string tis = to_tis620(word);
        ASSERT_EQ(whole(tis), model(tis)) << word;
        if (has_non_ascii(word)) {
            ASSERT_EQ(whole(word), GUESS_UTF8) << word;
        }
    }
    const std::string examples_tis = bytes_of(std::string(EXAMPLES_DIR) + "/thai_lines.tis");
    EXPECT_EQ(whole(examples_tis), GUESS_TIS620);
    EXPECT_EQ(whole(bytes_of(std::string(EXAMPLES_DIR) + "/sample.tis")), GUESS_TIS620);
    EXPECT_EQ(whole(bytes_of(std::string(EXAMPLES_DIR) + "/sample.utf8.txt")), GUESS_UTF8);
}

}  // namespace

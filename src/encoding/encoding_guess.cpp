/*
 * Walks the input block by block, passing over ASCII and counting well-formed multi-byte
 * characters until something settles the verdict. The counts stay in the caller's EncodingGuess
 * between calls, so blocks must come in order, and a whole text is one last block.
 */
#include "encoding_guess.h"

#include "utf8_reader.h"

namespace {

int starts_with_byte_order_mark(const uint8_t* bytes, size_t n) {
    return n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
}

void decide(EncodingGuess& guess, GuessVerdict verdict) { guess.verdict = verdict; }

}  // namespace

size_t guess_look(EncodingGuess& guess, const uint8_t* bytes, size_t n, int last) {
    if (guess.verdict != GUESS_PENDING) return n;
    size_t i = 0;
    // The mark can only be told once three bytes are there.
    if (guess.bytes_seen == 0) {
        if (n < 3 && !last) return 0;
        if (starts_with_byte_order_mark(bytes, n)) {
            decide(guess, GUESS_UTF8);
            guess.bytes_seen = static_cast<int64_t>(n);
            return n;
        }
    }
    // Tested before each character, so one may run past the limit: 341 three-byte letters make
    // 1023, and a 342nd is still read, to 1026.
    while (i < n && guess.non_ascii < guess_look_bytes) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        uint32_t code_point = 0;
        const int length = utf8_whole_character(bytes + i, n - i, code_point);
        if (length == 0) {
            // Fewer than four bytes left may be a character cut by the block's end.
            if (!last && n - i < 4) break;
            // With four bytes there, or at the end of the input, no later byte can complete the
            // character.
            decide(guess, GUESS_TIS620);
            i = n;
            break;
        }
        guess.non_ascii += length;
        guess.multibyte += 1;
        i += static_cast<size_t>(length);
    }
    if (guess.verdict == GUESS_PENDING && (last || guess.non_ascii >= guess_look_bytes)) {
        // Empty or all-ASCII input ends here with multibyte 0, hence TIS-620.
        decide(guess, guess.multibyte >= guess_min_multibyte ? GUESS_UTF8 : GUESS_TIS620);
        i = n;
    }
    guess.bytes_seen += static_cast<int64_t>(i);
    return i;
}

GuessVerdict guess_encoding(const uint8_t* bytes, size_t n) {
    EncodingGuess guess;
    guess_look(guess, bytes, n, 1);
    return guess.verdict;
}

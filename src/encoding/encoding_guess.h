// Noticing the encoding of an input: UTF-8 or TIS-620.
//
// UTF-8 when the input begins with a UTF-8 byte order mark, or when the
// characters that begin within its first guess_look_bytes non-ASCII bytes
// (all of them when there are fewer) are well-formed UTF-8 and at least
// guess_min_multibyte of them are multi-byte; TIS-620 otherwise. ASCII
// reads the same in both, so it is passed over: the guess waits for the
// first non-ASCII byte however far into the input it lies.
//
// The two figures come from bench/encoding_guess.py. No TIS-620 text of
// more than a word or two there is well-formed UTF-8 beyond its first 24
// non-ASCII bytes, so 1 KiB leaves a wide margin while a stray ill-formed
// byte further into a UTF-8 file cannot turn the guess. One multi-byte
// character is enough: taking UTF-8 for TIS-620 lets a fix drop the bytes
// of a lone curly quote or dash, while the texts that the opposite mistake
// catches (about one single word in 130 of hunspell-th's list) mostly
// read as Latin letters in UTF-8 and are then left as they are.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int64_t guess_look_bytes = 1024;
constexpr int64_t guess_min_multibyte = 1;

enum GuessVerdict : int32_t {
    GUESS_PENDING = -1,  // more input is needed
    GUESS_TIS620 = 0,
    GUESS_UTF8 = 1,
};

struct EncodingGuess {
    int64_t bytes_seen = 0;   // input bytes looked at, for the byte order mark
    int64_t non_ascii = 0;    // bytes of the multi-byte characters so far
    int64_t multibyte = 0;    // multi-byte characters so far
    GuessVerdict verdict = GUESS_PENDING;
};

// Looks at `bytes` [0, n), which follow what was looked at before. Yields
// how many of them were taken: the rest (at most 3 bytes, a character cut
// by the end of the block) must come again at the start of the next call.
// With `last` (the end of the input) every byte is taken and the verdict is
// given; it is given earlier as soon as it is known.
size_t guess_look(EncodingGuess& guess, const uint8_t* bytes, size_t n, int last);

// The verdict on a whole text in memory.
GuessVerdict guess_encoding(const uint8_t* bytes, size_t n);

// The fast path of reading and writing a Python str's own storage, one,
// two or four bytes a character (CPython keeps a str in the narrowest that
// holds its widest character: Thai text in two, Thai with an emoji in
// four): the longest stretch at the start made of whole blocks of eight
// characters that are ASCII, C1 control codes or Thai letters
// (U+0000..U+009F, U+0E01..U+0E5B), turned into their units, and back.
// Most Thai text is nothing else; the rest (the characters without a
// TIS-620 byte) goes a character at a time.
//
// One plain version of each, written for clarity, and an SSE2 one (every
// x86-64 processor has it) that yields exactly the same; the program uses
// the SSE2 ones where it is built for x86.
#pragma once

#include <cstddef>
#include <cstdint>

// Reading: at most `n` code units into `units`; yields how many were
// taken, a multiple of eight.
size_t ucs1_units_fast(const uint8_t* code_units, size_t n, uint8_t* units);
size_t ucs2_units_fast(const uint16_t* code_units, size_t n, uint8_t* units);
size_t ucs4_units_fast(const uint32_t* code_units, size_t n, uint8_t* units);
size_t ucs1_units_plain(const uint8_t* code_units, size_t n, uint8_t* units);
size_t ucs2_units_plain(const uint16_t* code_units, size_t n, uint8_t* units);
size_t ucs4_units_plain(const uint32_t* code_units, size_t n, uint8_t* units);

// Writing: at most `n` units, each ASCII, a C1 control code or (in two and
// four bytes) a Thai letter (0x00..0x9F, 0xA1..0xFB), into `code_units`;
// yields how many were written, a multiple of eight, and or-s every code
// unit written into `bits`.
size_t ucs1_of_units_fast(const uint8_t* units, size_t n, uint8_t* code_units, uint32_t& bits);
size_t ucs2_of_units_fast(const uint8_t* units, size_t n, uint16_t* code_units, uint32_t& bits);
size_t ucs4_of_units_fast(const uint8_t* units, size_t n, uint32_t* code_units, uint32_t& bits);
size_t ucs1_of_units_plain(const uint8_t* units, size_t n, uint8_t* code_units, uint32_t& bits);
size_t ucs2_of_units_plain(const uint8_t* units, size_t n, uint16_t* code_units, uint32_t& bits);
size_t ucs4_of_units_plain(const uint8_t* units, size_t n, uint32_t* code_units, uint32_t& bits);

// Reading a Python str's own storage for a run: code units of one, two or
// four bytes (Latin-1, UCS-2, UCS-4, as CPython keeps a str by its widest
// character; Thai text is two bytes a character). Each code unit is one
// character and becomes the unit that stands for it, exactly as the UTF-8
// decoder makes it from the same character's UTF-8 form, and a character
// without a TIS-620 byte is queued as that UTF-8 form: the stages, the
// writer and the positions in bytes cannot tell the two inputs apart.
//
// A str cannot be ill-formed but for a lone surrogate (U+D800..U+DFFF),
// which has no UTF-8 form: it is noted, for the caller to refuse the text,
// and goes on as a foreign character meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foreign_queue.h"

// Decodes `n` code units of `kind` bytes at `data` into `units` (n of
// them), putting the UTF-8 form of every character that has a stand-in into
// `foreign` (when not null), in order. Sets `surrogate` to 1 when one of
// them is a lone surrogate.
void code_units_decode(const uint8_t* data, int kind, size_t n, uint8_t* units, ForeignQueue* foreign, int& surrogate);

// The same one character at a time, written for clarity: the plain twin
// that the tests hold code_units_decode against.
void code_units_decode_plain(const uint8_t* data, int kind, size_t n, uint8_t* units, ForeignQueue* foreign,
                             int& surrogate);

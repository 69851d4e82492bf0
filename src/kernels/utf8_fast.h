// The fast path of the UTF-8 decoder: the longest stretch at the start of
// a buffer made only of ASCII and of Thai three-byte sequences that have a
// TIS-620 byte (E0 B8 81..BF, E0 B9 80..9B), turned into their units. Most
// Thai text is nothing else; everything else goes to the per-byte reader.
//
// One plain scalar version, written for clarity, and vector versions that
// yield exactly the same; the program uses the widest one the processor
// has, chosen once at run time.
#pragma once

#include <cstddef>
#include <cstdint>

struct Utf8Fast {
    size_t consumed;  // input bytes taken: whole characters only
    size_t count;     // units written: one per character
};

// The stretch, by the version chosen for this processor. `units` has room
// for n + 64 units: the vector versions store whole vectors.
Utf8Fast utf8_fast_units(const uint8_t* bytes, size_t n, uint8_t* units);

// Each version by itself, for the tests and the benchmarks. A version the
// processor lacks is null.
using Utf8FastVersion = Utf8Fast (*)(const uint8_t* bytes, size_t n, uint8_t* units);
struct Utf8FastVersions {
    const char* name;
    Utf8FastVersion decode;
};
constexpr int utf8_fast_version_count = 3;
// scalar, sse2, avx2
Utf8FastVersions utf8_fast_version(int index);
